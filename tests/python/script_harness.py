"""Scripts run as interpreter processes of their own, under a limit that catches a hang and not a
busy machine: the limit counts from the script's last sign of life (a line it wrote), not from
its start. A script with a long stretch of work and nothing to say writes PROGRESS_LINE now and
then (the `progress()` of SCRIPT_HELPERS); the reader swallows that line, but it restarts the
limit. So `timeout` is the longest silence a script is allowed, not its whole run.

The script leads a process group of its own: once it is killed, children it forked and left
behind go with it and do not hold its pipes open."""
import os
import queue
import signal
import subprocess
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
