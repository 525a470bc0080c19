"""The gateway simulator as a child process, and its control channel, for the Python benchmarks.

The simulator runs in a process of its own so that its event loop never competes with the
measured client for the interpreter lock. Plain ws on 127.0.0.1.
"""
from __future__ import annotations

import datetime as _dt
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent


def today() -> str:
    return _dt.datetime.now().strftime("%Y%m%d")


def order_wire(seq: str = "00000001", order_no: str = "A0001", oxtp: int = 0) -> dict:
    """An order in the gateway's 32-key wire form, as replies and order pushes carry it."""
    return {"_oxtp": oxtp, "domn": 1, "date": today(), "lino": 0, "sess": 0, "txse": seq,
            "comp": 6460, "sett": "9801234", "comm": order_no, "asty": 1, "mark": "TSE",
            "symb": "2330", "losh": 1, "txpt": 0, "txpr": 500.0, "txsh": 1000, "txcn": 0,
            "txst": 10, "txtr": 0, "ttpt": 0, "txvp": 500.0, "txun": 1000, "txvs": 1000,
            "txex": 0, "txem": 0, "ttov": 1000, "ttor": 500.0, "tttm": "093000123"}


def ok_status() -> dict:
    return {"date": today(), "time": "093000123", "code": 0, "count": 1, "erro": "0"}


class SimProcess:
    """``python -m gateway_sim`` with the test PKI in ``pki_dir``; stop() ends it."""

    def __init__(self, pki_dir: Path, startup_timeout: float = 60.0):
        self._dir = Path(tempfile.mkdtemp(prefix="zelvo-bench-sim-"))
        url_file = self._dir / "url"
        env = dict(os.environ)
        env["PYTHONPATH"] = str(SOURCE_DIR / "tests") + os.pathsep + env.get("PYTHONPATH", "")
        self.proc = subprocess.Popen(
            [sys.executable, "-m", "gateway_sim", "--pki-dir", str(pki_dir), "--url-file",
             str(url_file)], env=env, stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + startup_timeout
        while not url_file.exists():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the gateway simulator did not start")
            time.sleep(0.02)
        self.url = url_file.read_text().strip()
        control = json.loads((self._dir / "url.control").read_text())
        self._token = control["token"]
        self._sock = socket.create_connection(("127.0.0.1", control["port"]))
        self._file = self._sock.makefile("rwb")
        self._lock = threading.Lock()  # one request and its answer at a time on the socket
        self.pki_dir = Path(pki_dir)
        self.manifest = json.loads((self.pki_dir / "manifest.json").read_text())

    def pid(self) -> int:
        return self.proc.pid

    def control(self, cmd: str, **args):
        request = {"cmd": cmd, "token": self._token, **args}
        with self._lock:
            self._file.write((json.dumps(request) + "\n").encode())
            self._file.flush()
            reply = json.loads(self._file.readline())
        if not reply.get("ok"):
            raise RuntimeError(f"simulator {cmd}: {reply.get('error')}")
        return reply["result"]

    def user(self, name: str = "user") -> dict:
        entry = dict(self.manifest["users"][name])
        entry["path"] = str(self.pki_dir / entry["file"])
        return entry

    def stop(self) -> None:
        try:
            self._file.close()
            self._sock.close()
        except Exception:
            pass
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self) -> SimProcess:
        return self

    def __exit__(self, *exc) -> None:
        self.stop()
