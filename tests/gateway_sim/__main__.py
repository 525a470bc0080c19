"""Command line: run the simulator until SIGTERM (see README.md).

    PYTHONPATH=tests python -m gateway_sim [--tls] [--pki-dir DIR] [--url-file FILE]
                                           [--scenario NAME[:KEY=VALUE,...]] ...
"""
from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import sys
import tempfile
import threading

from .control import ControlServer
from .pki import ensure_pki
from .server import SCENARIOS, GatewaySimulator


def parse_scenario(text: str) -> tuple[str, dict]:
    """NAME or NAME:KEY=VALUE,KEY=VALUE; values read as JSON when they parse, else as text."""
    name, _, rest = text.partition(":")
    options = {}
    for item in filter(None, rest.split(",")):
        key, sep, value = item.partition("=")
        if not sep:
            raise argparse.ArgumentTypeError(f"option {item!r} of {name} lacks '='")
        try:
            options[key] = json.loads(value)
        except ValueError:
            options[key] = value
    if name not in SCENARIOS:
        raise argparse.ArgumentTypeError(f"unknown scenario {name!r}; known: "
                                         + ", ".join(SCENARIOS))
    return name, options


def write_atomically(path: str, text: str) -> None:
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="gateway_sim", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tls", action="store_true", help="serve wss (plus a ws companion port)")
    ap.add_argument("--pki-dir", help="generate or reuse the test PKI here (default: a "
                                      "temporary directory removed on exit)")
    ap.add_argument("--url-file", help="write the URL here once listening")
    ap.add_argument("--control-file", help="write the control port and token here "
                                           "(default: URL file + '.control')")
    ap.add_argument("--scenario", action="append", default=[], type=parse_scenario,
                    metavar="NAME[:K=V,...]", help="switch a scenario on (repeatable)")
    ap.add_argument("--no-parent-watch", action="store_true",
                    help="keep running when the parent process exits")
    args = ap.parse_args(argv)

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())

    temp_pki = None
    pki_dir = args.pki_dir
    if pki_dir is None:
        temp_pki = pki_dir = tempfile.mkdtemp(prefix="gateway-sim-pki-")
    parent = os.getppid()
    try:
        pki = ensure_pki(pki_dir)
        sim = GatewaySimulator(tls=args.tls, pki=pki, scenarios=dict(args.scenario)).start()
        control = ControlServer(sim).start()
        try:
            if args.url_file:
                control_file = args.control_file or args.url_file + ".control"
                write_atomically(control_file, json.dumps(
                    {"port": control.port, "token": control.token}) + "\n")
                os.chmod(control_file, 0o600)
                if sim.market_data_url is not None:
                    write_atomically(args.url_file + ".market_data", sim.market_data_url + "\n")
                # The URL file comes last: once it exists, everything is ready.
                write_atomically(args.url_file, sim.url + "\n")
            print(sim.url, flush=True)
            while not stop.wait(0.2):
                if not args.no_parent_watch and os.getppid() != parent:
                    break  # the process that started us is gone: do not outlive it
        finally:
            control.stop()
            sim.stop()
            if args.url_file:
                for p in (args.url_file, args.control_file or args.url_file + ".control",
                          args.url_file + ".market_data"):
                    try:
                        os.unlink(p)
                    except OSError:
                        pass
    finally:
        if temp_pki is not None:
            shutil.rmtree(temp_pki, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
