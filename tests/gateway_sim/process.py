"""The simulator in a child process, driven through its control channel.

Tests of the Python module need this form: the module keeps the interpreter lock during its
gateway calls (the constructor's connect, the logins), so a simulator on a thread of the test's
own interpreter could not answer them.

    sim = SimulatorProcess.start(pki, tls=True, scenarios=["delay:seconds=0.1"])
    sim.url                               # wss://127.0.0.1:PORT/TASP/XCPXWS
    sim.command("push", kind="order", body={...})   # the control result, or raises
    sim.stop()

The fixture ``gateway_sim_process`` (conftest) starts one per test over TLS and points
SSL_CERT_FILE at the test CA.
"""
from __future__ import annotations

import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

from .pki import Pki

TESTS_DIR = Path(__file__).resolve().parent.parent


class SimulatorProcess:
    def __init__(self, proc: subprocess.Popen, workdir: tempfile.TemporaryDirectory, url: str,
                 control: dict):
        self.proc = proc
        self._workdir = workdir
        self.url = url
        self._token = control["token"]
        self._socket = socket.create_connection(("127.0.0.1", control["port"]), timeout=30)
        self._file = self._socket.makefile("rw", encoding="utf-8")
        self._lock = threading.Lock()  # one command at a time: a test may push from a thread

    @classmethod
    def start(cls, pki: Pki, *, tls: bool = True, scenarios: list[str] | None = None,
              timeout: float = 30.0, python: str = sys.executable) -> SimulatorProcess:
        """``python``: the interpreter the simulator runs under (by default this one)."""
        workdir = tempfile.TemporaryDirectory(prefix="gateway-sim-")
        url_file = Path(workdir.name) / "url"
        argv = [python, "-m", "gateway_sim", "--pki-dir", str(pki.directory),
                "--url-file", str(url_file)]
        if tls:
            argv.append("--tls")
        for scenario in scenarios or []:
            argv += ["--scenario", scenario]
        env = dict(os.environ, PYTHONPATH=str(TESTS_DIR))
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while not url_file.exists():
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                workdir.cleanup()
                raise RuntimeError("the gateway simulator did not start")
            time.sleep(0.02)
        control = json.loads(Path(str(url_file) + ".control").read_text())
        return cls(proc, workdir, url_file.read_text().strip(), control)

    def command(self, cmd: str, **arguments):
        with self._lock:
            self._file.write(json.dumps(dict(arguments, cmd=cmd, token=self._token)) + "\n")
            self._file.flush()
            answer = json.loads(self._file.readline())
        if not answer.get("ok"):
            raise RuntimeError(f"simulator command {cmd} failed: {answer.get('error')}")
        return answer["result"]

    def push(self, kind: str, body, **extra) -> int:
        return self.command("push", kind=kind, body=body, **extra)

    def frames(self, since: int = 0) -> list[dict]:
        return self.command("frames", since=since)

    def wait_frames(self, count: int, timeout: float = 5.0, since: int = 0) -> list[dict]:
        return self.command("wait_frames", count=count, timeout=timeout, since=since)

    def stop(self) -> None:
        try:
            self._file.close()
            self._socket.close()
        finally:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self._workdir.cleanup()


@pytest.fixture
def start_gateway_sim_process(gateway_pki, monkeypatch):
    """A factory: start_gateway_sim_process(tls=True, scenarios=[...]); all stop after the test."""
    started: list[SimulatorProcess] = []
    monkeypatch.setenv("SSL_CERT_FILE", str(gateway_pki.ca))

    def start(**options) -> SimulatorProcess:
        sim = SimulatorProcess.start(gateway_pki, **options)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def gateway_sim_process(start_gateway_sim_process):
    return start_gateway_sim_process(tls=True)
