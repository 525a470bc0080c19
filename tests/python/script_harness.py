"""Scripts run as interpreter processes of their own, under a limit that catches a hang and not a
busy machine: the limit counts from the script's last sign of life (a line it wrote), not from
its start. A script with a long stretch of work and nothing to say writes PROGRESS_LINE now and
then (the `progress()` of SCRIPT_HELPERS); the reader swallows that line, but it restarts the
limit. So `timeout` is the longest silence a script is allowed, not its whole run.

The script leads a process group of its own: once it is killed, children it forked and left
behind go with it and do not hold its pipes open.

Nothing the tests start outlives the test process, however that ends (killed alone or with its
process group, as a runner's time-out does): `watch_this_run()` marks every process started from
then on, through an environment variable all of them inherit, and a watcher in a session of its
own kills every process that bears the mark once the test process is gone."""
import os
import queue
import secrets
import select
import signal
import subprocess
import sys
import textwrap
import threading
import time

PROGRESS = "\x06"  # alone on a line: "still at work", never shown to the test
PROGRESS_LINE = PROGRESS + "\n"

# For a script's own use: progress(), at most one line a second whatever the loop's pace.
SCRIPT_HELPERS = textwrap.dedent(f"""
    import os as _os, time as _time

    _last_progress = [0.0]

    def progress():
        now = _time.monotonic()
        if now - _last_progress[0] >= 1:
            _last_progress[0] = now
            _os.write(1, {PROGRESS_LINE.encode()!r})
""")


class ScriptOutput:
    """One of a script's output pipes, read on a thread of its own as the script writes it: a
    script that writes much never blocks on a full pipe while the test waits for something else.
    Each line read is a sign of life (`alive()`)."""

    def __init__(self, stream, alive):
        self._lines = queue.SimpleQueue()
        self._alive = alive
        self._reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._reader.start()

    def _read(self, stream):
        try:
            with stream:
                for line in stream:
                    self._alive()
                    if line != PROGRESS_LINE:
                        self._lines.put(line)
        finally:
            self._lines.put(None)  # the end, whatever ended the reading

    def end(self):
        """From now on readline() returns "" once the lines already read are taken, even where a
        process the script left behind still holds the pipe."""
        self._lines.put(None)

    def readline(self):
        """The next line, or "" once the script has closed the pipe or was killed."""
        line = self._lines.get()
        if line is None:
            self._lines.put(None)
            return ""
        return line

    def rest(self, deadline):
        """What is not read yet, up to the end, or what came by `deadline` (time.monotonic()) where
        a process the script left behind holds the pipe open."""
        self._reader.join(max(0, deadline - time.monotonic()))
        lines = []
        while not self._lines.empty() and (line := self._lines.get()) is not None:
            lines.append(line)
        return "".join(lines)


class Script:
    """A running script, killed (with its process group) once it has been silent for `timeout`
    seconds: `hung` tells."""

    def __init__(self, command, timeout, **options):
        self._timeout = timeout
        self._last_sign = time.monotonic()
        self._over = threading.Event()  # the limit no longer applies
        # Bytes that are not UTF-8 show as escapes rather than end the reading.
        self._process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, errors="backslashreplace",
                                         start_new_session=True, **options)
        self.pid, self.stdin = self._process.pid, self._process.stdin
        self.stdout = ScriptOutput(self._process.stdout, self._alive)
        self.stderr = ScriptOutput(self._process.stderr, self._alive)
        self.hung = threading.Event()
        self._limit = threading.Thread(target=self._watch, daemon=True)
        self._limit.start()

    def _alive(self):
        self._last_sign = time.monotonic()

    def _watch(self):
        while not self._over.wait(max(0.0, self._last_sign + self._timeout - time.monotonic())):
            if time.monotonic() >= self._last_sign + self._timeout:
                self.hung.set()
                self._kill_group()
                self.stdout.end()
                self.stderr.end()
                return

    def _kill_group(self):
        # Only while the script is not reaped: its number cannot name another group then.
        if self._process.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def send_signal(self, number):
        self._process.send_signal(number)

    def kill(self):
        """Kills the script, and what it left in its group, if it still runs; the limit is over."""
        self._over.set()
        self._kill_group()

    def finish(self):
        """(return code, stdout, stderr) once it has ended; stdin closed first."""
        try:
            self.stdin.close()
        except BrokenPipeError:
            pass
        code = self._process.wait()  # the limit kills a script that falls silent
        self._over.set()
        deadline = time.monotonic() + 10
        return code, self.stdout.rest(deadline), self.stderr.rest(deadline)


def ask(python, code, timeout=60):
    """What `python -c code` printed, or None where it failed, did not start or ran longer than
    `timeout` seconds: a probe of an interpreter that hangs finds none."""
    try:
        done = subprocess.run([python, "-c", code], capture_output=True, text=True, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return done.stdout if done.returncode == 0 else None


_run = None  # (the watcher, the mark) of the run under way


def watch_this_run():
    """Starts the watcher of this run: once the run ends (end_this_run) or this process is gone,
    every process started in between that inherited this environment (a script, what that forked,
    the simulator) is killed. A bare os.fork() of this process is not marked: its environment, as
    /proc shows it, is the one this process started with."""
    global _run
    mark = f"ZELVO_TEST_RUN_{os.getpid()}_{secrets.token_hex(8)}"
    watcher = subprocess.Popen([sys.executable, os.path.abspath(__file__), str(os.getpid()), mark],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
    with watcher.stdout:
        if not select.select([watcher.stdout], [], [], 60)[0] or watcher.stdout.readline() != b"watching\n":
            watcher.kill()
            watcher.wait()
            raise RuntimeError("the watcher of the test run did not start")
    os.environ[mark] = "1"  # set after the watcher's start: it does not bear the mark itself
    _run = watcher, mark


def end_this_run():
    """The run is over: what it started and left is killed, and what this process starts from now
    on bears no mark (a program that runs pytest.main() goes on)."""
    global _run
    if _run is None:
        return
    watcher, mark = _run
    _run = None
    os.environ.pop(mark, None)
    try:
        watcher.stdin.write(b"end\n")
        watcher.stdin.close()
    except BrokenPipeError:
        pass
    try:
        watcher.wait(60)
    except subprocess.TimeoutExpired:
        watcher.kill()
        watcher.wait()


def _kill_marked(mark):
    """Kills every process whose environment bears `mark`; whether there was one. A process is
    held by a pidfd while its environment is read: its number cannot name another one meanwhile."""
    found = False
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            process = os.pidfd_open(int(entry))
        except OSError:  # gone already
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if mark in environ.read().split(b"\0"):
                    signal.pidfd_send_signal(process, signal.SIGKILL)
                    found = True
        except OSError:  # gone, or not ours to read
            pass
        finally:
            os.close(process)
    return found


def _watch(parent, mark):
    """The watcher: waits for the run's end (a line or the end of its standard input) or for
    `parent` to go (its parent changes once it is gone), then kills what bears the mark, over
    again until nothing does: a process may fork while it is swept."""
    os.write(1, b"watching\n")
    os.close(1)
    while os.getppid() == parent and not select.select([0], [], [], 0.1)[0]:
        pass
    for _ in range(200):
        if not _kill_marked(f"{mark}=1".encode()):
            return
        time.sleep(0.05)


if __name__ == "__main__":
    _watch(int(sys.argv[1]), sys.argv[2])
