"""The harness the script-based tests run under: its limit ends a script that falls silent, not
one that is slow but says it is at work, a killed script takes what it forked with it, and what a
test run started does not outlive it."""
import os
import signal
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


# Stands for a test run: watched, it starts a script that forks a child and falls silent, and a
# process in its own process group (as the simulator is); says their numbers, then waits.
RUNNER = textwrap.dedent(f"""
    import subprocess, sys, time
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    from script_harness import Script, watch_this_run

    watch_this_run()
    script = Script([sys.executable, "-c", {FORKED!r}], 600)
    child = int(script.stdout.readline())
    beside = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
    print(script.pid, child, beside.pid, flush=True)
    time.sleep(60)
""")


@pytest.mark.parametrize("kill", [os.killpg, os.kill], ids=["with its process group", "alone"])
def test_nothing_a_killed_run_started_outlives_it(kill):
    """The run is killed with SIGKILL: the script it started, what that forked and the process
    beside it are gone within seconds."""
    run = Script([sys.executable, "-c", RUNNER], 30)
    try:
        started = [int(number) for number in run.stdout.readline().split()]
        assert len(started) == 3 and all(map(running, started)), started
        kill(run.pid, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while left := [pid for pid in started if running(pid)]:
            assert time.monotonic() < deadline, f"{left} outlived the run"
            time.sleep(0.05)
    finally:
        run.kill()
        run.finish()


# A program that runs the tests and goes on (pytest.main()): a script the run left is killed at
# the run's end; what the program starts afterwards is not the run's and stays.
RUN_AND_GO_ON = textwrap.dedent(f"""
    import subprocess, sys
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    from script_harness import Script, end_this_run, watch_this_run

    watch_this_run()
    left = Script([sys.executable, "-c", {SILENT!r}], 600)
    left.stdout.readline()
    end_this_run()
    after = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"], start_new_session=True,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(after.pid, left.finish()[0], flush=True)
""")


def test_a_run_that_ends_kills_what_it_left_and_nothing_after():
    """The run's end sweeps what it left and ends the watcher: the program's own processes are
    not the run's, even once the program ends."""
    run = Script([sys.executable, "-c", RUN_AND_GO_ON], 30)
    try:
        code, out, err = run.finish()
    finally:
        run.kill()
    after, left_code = map(int, out.split())
    try:
        assert (code, err, left_code) == (0, "", -9)
        time.sleep(1)  # the program has ended: its watcher, were it still on, would have acted
        assert running(after), "a process started after the run was killed"
    finally:
        os.kill(after, signal.SIGKILL)
