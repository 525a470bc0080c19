"""The market-data service's key exchange, served over HTTPS beside the gateway simulator.

A client first asks the gateway for a token ("Ath3rdAUTHN", answered by handlers/market_data.py
with a token this service issued), then POSTs ``{"payload": token}`` as JSON to
``KEY_EXCHANGE_PATH``; the service answers ``{"apiKey": key}`` with the key that belongs to that
token. The listener is on 127.0.0.1 (port 0) and presents the test PKI's server certificate
(127.0.0.1, ::1, localhost; issued by the test CA), or the ``untrusted`` / ``wrong_host`` one.

Switchable answers (``mode``): ``ok``; ``status`` (``status``, default 401, with ``body``);
``not_json`` (200 with a body that is not JSON); ``no_api_key`` (200, a JSON object without
"apiKey"); ``api_key_not_text`` (200, "apiKey" a number); ``redirect`` (302 to ``location``,
which a client must not follow). A request that is not a POST to the path, not
``application/json``, not a JSON object with a text "payload", or whose token was never issued
is answered 400, 404 or 401 and recorded with the reason.

Threading: the server runs on its own threads (one per connection); every public method may be
called from any thread. Issued tokens, the mode and the recorded requests are guarded by
``_lock``. Tokens and keys are random per simulator, so a leak into a log file is detectable.
"""
from __future__ import annotations

import http.server
import json
import secrets
import ssl
import threading
from pathlib import Path

KEY_EXCHANGE_PATH = "/marketdata/v1.0/zelvo/auth/api-keys"
HOST = "127.0.0.1"

MODES: dict[str, dict] = {
    "ok": {},
    "status": {"status": 401, "body": '{"error":"unauthorized"}'},
    "not_json": {"body": "<html>service unavailable</html>"},
    "no_api_key": {"body": '{"key":"missing"}'},
    "api_key_not_text": {"body": '{"apiKey":12345}'},
    "redirect": {"status": 302, "location": None},
}


class MarketDataServer:
    """start(), then POST to ``url`` + KEY_EXCHANGE_PATH; stop() ends it."""

    def __init__(self, certificates: dict[str, tuple[Path, Path]]):
        """``certificates``: name ("default", "untrusted", "wrong_host") -> (cert, key)."""
        self._contexts = {}
        for name, (cert, key) in certificates.items():
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.minimum_version = ssl.TLSVersion.TLSv1_2
            ctx.load_cert_chain(cert, key)
            self._contexts[name] = ctx
        self._lock = threading.Lock()
        self._tokens: dict[str, str] = {}  # token -> API key
        self._mode = ("ok", {})
        self._certificate = "default"
        self.requests: list[dict] = []
        self._server: http.server.ThreadingHTTPServer | None = None
        self._thread: threading.Thread | None = None
        self.port = 0

    # -- lifecycle -------------------------------------------------------------------------

    def start(self) -> MarketDataServer:
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self) -> None:
                # TLS per connection, on this connection's thread: a client that never
                # finishes its handshake holds only its own thread.
                with service._lock:
                    ctx = service._contexts[service._certificate]
                self.request.settimeout(10)
                try:
                    self.request = ctx.wrap_socket(self.request, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    service._record({"tls_error": str(e)})
                    self.request = None
                    self.rfile = self.wfile = None
                    return
                super().setup()

            def handle(self) -> None:
                if self.request is None:
                    return
                super().handle()

            def finish(self) -> None:
                if self.request is None:
                    return
                super().finish()

            def do_POST(self) -> None:  # noqa: N802 (the handler's naming)
                service._answer(self)

            def do_GET(self) -> None:  # noqa: N802
                service._answer(self)

            def log_message(self, *args) -> None:
                pass  # requests are recorded, not printed

        self._server = http.server.ThreadingHTTPServer((HOST, 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, args=(0.05,),
                                        name="market-data-sim", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is None:
            return
        self._server.shutdown()
        self._server.server_close()
        if self._thread is not None:
            self._thread.join(5)
        self._server = None

    @property
    def url(self) -> str:
        """The service's base URL; the key exchange is at ``url + KEY_EXCHANGE_PATH``."""
        return f"https://{HOST}:{self.port}"

    # -- configuration (any thread) --------------------------------------------------------

    def issue_token(self) -> str:
        """A new gateway token and the API key it buys."""
        token = "tok-" + secrets.token_hex(16)
        with self._lock:
            self._tokens[token] = "key-" + secrets.token_hex(16)
        return token

    def api_key_for(self, token: str) -> str | None:
        with self._lock:
            return self._tokens.get(token)

    def issued(self) -> dict[str, str]:
        """Every token issued so far and its API key."""
        with self._lock:
            return dict(self._tokens)

    def set_mode(self, mode: str = "ok", **options) -> dict:
        if mode not in MODES:
            raise ValueError(f"unknown market-data mode {mode!r}; known: {', '.join(MODES)}")
        unknown = set(options) - set(MODES[mode])
        if unknown:
            raise ValueError(f"unknown options for {mode}: {', '.join(sorted(unknown))}")
        with self._lock:
            self._mode = (mode, {**MODES[mode], **options})
            return {"mode": mode, **self._mode[1]}

    def set_certificate(self, which: str = "default") -> None:
        if which not in self._contexts:
            raise ValueError(f"unknown certificate {which!r}")
        with self._lock:
            self._certificate = which

    def recorded(self) -> list[dict]:
        with self._lock:
            return [dict(r) for r in self.requests]

    def clear(self) -> None:
        with self._lock:
            self.requests.clear()

    # -- serving ---------------------------------------------------------------------------

    def _record(self, entry: dict) -> None:
        with self._lock:
            self.requests.append(entry)

    def _answer(self, h: http.server.BaseHTTPRequestHandler) -> None:
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length > 0 else b""
        entry = {"method": h.command, "path": h.path,
                 "headers": [[k, v] for k, v in h.headers.items()],
                 "body": body.decode("utf-8", "replace")}
        with self._lock:
            mode, options = self._mode
        status, text, extra = self._reply(h, body, mode, options, entry)
        entry["status"] = status
        self._record(entry)
        data = text.encode("utf-8")
        h.send_response(status)
        for k, v in extra:
            h.send_header(k, v)
        h.send_header("Content-Length", str(len(data)))
        h.end_headers()
        h.wfile.write(data)
        h.wfile.flush()

    def _reply(self, h, body: bytes, mode: str, options: dict, entry: dict):
        json_type = [("Content-Type", "application/json")]
        if h.command != "POST":
            entry["reason"] = "not a POST"
            return 405, '{"error":"method not allowed"}', json_type
        if h.path != KEY_EXCHANGE_PATH:
            entry["reason"] = "unknown path"
            return 404, '{"error":"not found"}', json_type
        if mode == "redirect":
            location = options["location"] or self.url + KEY_EXCHANGE_PATH + "?moved=1"
            return options["status"], "", [("Location", location)]
        if mode == "status":
            return options["status"], options["body"], json_type
        if mode in ("not_json", "no_api_key", "api_key_not_text"):
            kind = [("Content-Type", "text/html")] if mode == "not_json" else json_type
            return 200, options["body"], kind
        content_type = (h.headers.get("Content-Type") or "").split(";")[0].strip()
        if content_type != "application/json":
            entry["reason"] = f"content type {content_type!r}"
            return 400, '{"error":"content type must be application/json"}', json_type
        try:
            request = json.loads(body)
        except ValueError:
            entry["reason"] = "body is not JSON"
            return 400, '{"error":"body is not JSON"}', json_type
        if not isinstance(request, dict) or not isinstance(request.get("payload"), str):
            entry["reason"] = "no text payload"
            return 400, '{"error":"payload missing"}', json_type
        key = self.api_key_for(request["payload"])
        if key is None:
            entry["reason"] = "unknown token"
            return 401, '{"error":"unknown token"}', json_type
        return 200, json.dumps({"apiKey": key}), json_type
