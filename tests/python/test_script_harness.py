"""The harness the script-based tests run under: its limit ends a script that falls silent, not
one that is slow but says it is at work, and a killed script takes what it forked with it."""
import sys
import textwrap
import time

import pytest

from script_harness import PROGRESS_LINE, SCRIPT_HELPERS, Script

LIMIT = 3

SILENT = "import time\nprint('ready', flush=True)\ntime.sleep(60)\n"

# Works for twice the limit, saying so ten times a second, then ends on its own.
AT_WORK = textwrap.dedent(f"""
    import os, time
    print("ready", flush=True)
    end = time.monotonic() + {2 * LIMIT}
    while time.monotonic() < end:
        os.write(1, {PROGRESS_LINE.encode()!r})
        time.sleep(0.1)
    print("done", flush=True)
""")

# Leaves a child that holds the pipes open, then falls silent.
FORKED = textwrap.dedent("""
    import os, time
    child = os.fork()
    if child == 0:
        time.sleep(60)
        os._exit(0)
    print(child, flush=True)
    time.sleep(60)
""")


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("source, hung, out", [
    (SILENT, True, "ready\n"),
    (AT_WORK, False, "ready\ndone\n"),
    (SCRIPT_HELPERS + "progress()\n" + SILENT, True, "ready\n"),  # the helper's line is swallowed too
])
def test_the_limit_counts_from_the_last_sign_of_life(source, hung, out):
    run = Script([sys.executable, "-c", source], LIMIT)
    try:
        code, got, err = run.finish()
    finally:
        run.kill()
    assert (run.hung.is_set(), got, err) == (hung, out, "")
    assert code == (-9 if hung else 0)


def test_a_killed_script_takes_its_children_along():
    run = Script([sys.executable, "-c", FORKED], LIMIT)
    try:
        child = int(run.stdout.readline())
        assert run.stdout.readline() == ""  # the child still has the pipe: the kill ends the reading
        assert run.hung.is_set()
        deadline = time.monotonic() + 10
        while running(child):
            assert time.monotonic() < deadline, "the forked child outlived the script"
            time.sleep(0.05)
    finally:
        run.kill()
        run.finish()
