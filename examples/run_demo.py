"""Runs the quick start against a local gateway simulator (what `make demo` does).

Starts the project's gateway simulator over TLS with its test certificates (made once under
build/gateway_sim_pki), tells it to fill half of every new order, then runs quickstart.py with
the simulator's address, its CA and the test user's certificate in the environment, in a
working directory under build/ so the SDK's ./log files stay out of the source tree. Exits with
the quick start's exit status; the simulator is stopped on every way out.
"""
from __future__ import annotations

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build")).resolve()
PKI_DIR = BUILD / "gateway_sim_pki"
RUN_DIR = BUILD / "demo"
START_TIMEOUT = 60.0


def control(control_file: Path, cmd: str, **arguments):
    """One command on the simulator's control channel (see tests/gateway_sim/README.md)."""
    settings = json.loads(control_file.read_text())
    with socket.create_connection(("127.0.0.1", settings["port"]), timeout=10) as conn:
        stream = conn.makefile("rw", encoding="utf-8")
        stream.write(json.dumps(dict(arguments, cmd=cmd, token=settings["token"])) + "\n")
        stream.flush()
        answer = json.loads(stream.readline())
    if not answer.get("ok"):
        raise RuntimeError(f"simulator command {cmd} failed: {answer.get('error')}")
    return answer["result"]


def main() -> int:
    RUN_DIR.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zelvo-demo-") as scratch:
        url_file = Path(scratch) / "url"
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(
            filter(None, [str(ROOT / "tests"), os.environ.get("PYTHONPATH")])))
        simulator = subprocess.Popen(
            [sys.executable, "-m", "gateway_sim", "--tls", "--pki-dir", str(PKI_DIR),
             "--url-file", str(url_file)],
            env=env, stdout=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + START_TIMEOUT
            while not url_file.exists():
                if simulator.poll() is not None or time.monotonic() > deadline:
                    print("the gateway simulator did not start", file=sys.stderr)
                    return 1
                time.sleep(0.05)
            control(Path(str(url_file) + ".control"), "set_orders", settings={"fill": "partial"})

            user = json.loads((PKI_DIR / "manifest.json").read_text())["users"]["user"]
            env.update(
                SSL_CERT_FILE=str(PKI_DIR / "ca.pem"),  # trust the simulator's test CA
                ZELVO_GATEWAY_URL=url_file.read_text().strip(),
                ZELVO_PERSONAL_ID=user["personal_id"],
                ZELVO_PASSWORD="demo-password",  # the simulator accepts any login password
                ZELVO_CERT_PATH=str(PKI_DIR / user["file"]),
                ZELVO_CERT_PASS=user["password"],
            )
            return subprocess.call([sys.executable, str(ROOT / "examples" / "quickstart.py")],
                                   env=env, cwd=RUN_DIR)
        finally:
            simulator.terminate()
            try:
                simulator.wait(timeout=10)
            except subprocess.TimeoutExpired:
                simulator.kill()
                simulator.wait()


if __name__ == "__main__":
    sys.exit(main())
