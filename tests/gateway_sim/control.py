"""Line-based JSON control of a running simulator, for tests that run it as a subprocess.

One TCP listener on 127.0.0.1. A client sends one JSON object per line and gets one JSON object
per line back, in order, on the same connection (keep it open or reconnect per command). Every
request carries the token from the control file. See README.md for the commands.
"""
from __future__ import annotations

import json
import secrets
import socketserver
import threading

from .server import GatewaySimulator, decode_binary_arg
from .state import fill_row, order_row


def handle_command(sim: GatewaySimulator, request: dict):
    """Runs one control command and returns its result (JSON-ready); raises on bad input."""
    cmd = request.get("cmd")
    a = request
    if cmd == "info":
        return {"url": sim.url, "ports": sim.ports, "scenarios": sim.scenarios(),
                "pki_dir": str(sim.pki.directory) if sim.pki else None,
                "market_data_url": sim.market_data_url}
    if cmd == "push":
        return sim.push(a["kind"], a.get("body", {}), topic=a.get("topic"),
                        header=a.get("header"))
    if cmd == "send_text":
        return sim.send_text(a["text"])
    if cmd == "send_binary":
        return sim.send_binary(decode_binary_arg(a["data"]))
    if cmd == "send_reply":
        return sim.send_reply(a["request_id"], a.get("body", {}), a.get("header"))
    if cmd == "send_ping":
        return sim.send_ping(decode_binary_arg(a["data"]) if "data" in a else b"")
    if cmd == "close":
        return sim.close_connections(a.get("code", 1000), a.get("reason", ""))
    if cmd == "drop":
        return sim.drop_connections()
    if cmd == "stop_reading":
        return sim.stop_reading()
    if cmd == "resume_reading":
        return sim.resume_reading()
    if cmd == "set_scenario":
        sim.set_scenario(a["name"], **a.get("options", {}))
        return sim.scenarios()
    if cmd == "clear_scenario":
        sim.clear_scenario(a.get("name"))
        return sim.scenarios()
    if cmd == "set_reply":
        sim.set_reply(a["oprn"], a.get("body", {}), header=a.get("header"),
                      once=bool(a.get("once", False)), delay=float(a.get("delay", 0)),
                      raw_body=a.get("raw_body"))
        return True
    if cmd == "set_fast_replies":
        sim.set_fast_replies(a.get("bodies"))
        return True
    if cmd == "push_stream":
        return sim.push_stream(a["kind"], a["body"], int(a["count"]),
                               float(a.get("interval", 0)), float(a.get("timeout", 600)))
    if cmd == "clear_replies":
        sim.clear_replies(a.get("oprn"))
        return True
    if cmd == "set_queries":
        return sim.set_queries(**a.get("settings", {}))
    if cmd == "reset_queries":
        return sim.reset_queries()
    if cmd == "add_orders":
        return [sim.book.add_order(order_row(**row)) for row in a.get("rows", [])]
    if cmd == "add_fills":
        return [sim.book.add_fill(fill_row(**row)) for row in a.get("rows", [])]
    if cmd == "clear_book":
        sim.book.clear()
        return True
    if cmd == "book":
        return sim.book.snapshot()
    if cmd == "set_login":
        return sim.set_login(**a.get("settings", {}))
    if cmd == "reset_login":
        return sim.reset_login()
    if cmd == "frames":
        frames = sim.recorded_frames()[int(a.get("since", 0)):]
        return [f.as_dict() for f in frames]
    if cmd == "wait_frames":
        frames = sim.wait_for_frames(int(a["count"]), float(a.get("timeout", 5)))
        return [f.as_dict() for f in frames[int(a.get("since", 0)):]]
    if cmd == "wait_connections":
        n = int(a.get("count", 1))
        sim.wait_for(lambda s: s.connection_count() >= n, float(a.get("timeout", 5)))
        return sim.connection_count()
    if cmd == "connections":
        return sim.connection_count()
    if cmd == "records":
        return sim.snapshot()
    if cmd == "clear":
        sim.clear_records()
        return True
    if cmd in ("set_market_data", "market_data_requests", "market_data_tokens",
               "issue_market_data_token", "clear_market_data"):
        service = sim.market_data
        if service is None:
            raise ValueError("the market-data service runs only with a PKI")
        if cmd == "market_data_requests":
            return service.recorded()
        if cmd == "market_data_tokens":
            return service.issued()
        if cmd == "issue_market_data_token":
            return service.issue_token()
        if cmd == "clear_market_data":
            service.clear()
            service.set_certificate("default")
            return service.set_mode("ok")
        if "certificate" in a:
            service.set_certificate(a["certificate"])
        return service.set_mode(a.get("mode", "ok"), **a.get("options", {}))
    if cmd == "set_orders":
        return sim.set_orders(**a.get("settings", {}))
    if cmd == "reset_orders":
        return sim.reset_orders()
    if cmd == "orders":
        return sim.orders.snapshot()
    raise ValueError(f"unknown command {cmd!r}")


class ControlServer:
    """Serves ``handle_command`` over TCP on 127.0.0.1 from its own thread."""

    def __init__(self, sim: GatewaySimulator):
        self.token = secrets.token_hex(16)
        token = self.token

        class Handler(socketserver.StreamRequestHandler):
            def handle(self) -> None:
                for line in self.rfile:
                    if not line.strip():
                        continue
                    try:
                        request = json.loads(line)
                        if not isinstance(request, dict) or request.get("token") != token:
                            raise PermissionError("missing or wrong token")
                        reply = {"ok": True, "result": handle_command(sim, request)}
                    except Exception as e:  # every failure goes back to the caller
                        reply = {"ok": False, "error": f"{type(e).__name__}: {e}"}
                    self.wfile.write((json.dumps(reply, ensure_ascii=False) + "\n")
                                     .encode("utf-8"))
                    self.wfile.flush()

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        name="gateway-sim-control", daemon=True)

    def start(self) -> ControlServer:
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(5)
