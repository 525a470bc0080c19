"""The gateway simulator: a strict local gateway on 127.0.0.1 for tests, the demo and benchmarks.

It speaks WebSocket through the sans-I/O protocol of the ``websockets`` package over its own
asyncio TCP server, so every scenario a client must survive can be staged: HTTP answers to the
handshake (redirects, 404, raw bytes), a TCP accept that never answers, a connection that stops
reading (pings go unanswered), closes and resets from the server, binary and malformed frames,
delayed replies and replies for request ids nobody asked for.

Threading: the simulator runs its own event loop on a background thread. Every public method of
``GatewaySimulator`` may be called from any other thread; handlers run on the loop thread and use
the loop-side methods (names starting ``loop_``) instead. Recorded data is guarded by ``_lock``.
"""
from __future__ import annotations

import asyncio
import base64
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

from websockets.frames import Opcode
from websockets.http11 import Request
from websockets.protocol import State
from websockets.server import ServerProtocol

from . import bench, frames, market_data, signing
from .handlers import DEFAULT_HANDLERS, CallContext, Reply, generic_reply
from .handlers.queries import QUERIES, SHAPES, default_query_settings
from .handlers.login import STEPS as LOGIN_STEPS, default_login_settings
from .handlers.orders import OrderBook as OrderDesk
from .pki import Pki
from .state import OrderBook

BASE_PATH = "/TASP/XCPXWS"
HOST = "127.0.0.1"
CLOSE_WAIT = 2.0  # seconds the server waits for the client's close reply before dropping TCP

# Scenario names and their options with defaults. Options given by callers override these.
SCENARIOS: dict[str, dict] = {
    # Handshake answers.
    "redirect": {"hops": 1, "status": 302, "location": "absolute", "value": None},
    "http_status": {"status": 404, "text": "Not Found\n"},
    "http_raw": {"data": "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
                 "close": True},
    "no_handshake": {},
    "any_path": {},
    # "default", "untrusted", "wrong_host", "intermediate", "cn_only" (Pki.server_certificates)
    "tls_cert": {"which": "untrusted"},
    # After the handshake.
    "stop_reading": {"after_frames": 0},
    "close_after": {"frames": 0, "code": 1000, "reason": ""},
    "drop_after": {"frames": 0},
    # Replies.
    "delay": {"seconds": 0.5, "oprn": None},
    "no_reply": {"oprn": None},
    "binary_replies": {},
    "unknown_id_replies": {},
}


@dataclass
class FrameRecord:
    """One message the simulator received after a handshake."""

    index: int
    connection: int
    time: float
    raw: str  # the text (binary messages: decoded with U+FFFD for invalid bytes)
    opcode: str  # "text" or "binary"
    header: object = None
    params: object = None
    error: str | None = None  # why no reply was possible (protocol error), or None
    warnings: list[str] = field(default_factory=list)
    signature: dict | None = None  # the signature check of a signed call
    reply: str | None = None  # the text sent back, once sent

    def as_dict(self) -> dict:
        return {"index": self.index, "connection": self.connection, "time": self.time,
                "raw": self.raw, "opcode": self.opcode, "header": self.header,
                "params": self.params, "error": self.error, "warnings": list(self.warnings),
                "signature": self.signature, "reply": self.reply}


async def start_tls(writer: asyncio.StreamWriter, context: ssl.SSLContext) -> None:
    """Turns an accepted connection into the server side of a TLS connection (handshake
    included); the stream reader and writer carry on over TLS.

    StreamWriter.start_tls came with Python 3.11. Before it, the loop's own upgrade is used and
    the writer and the reader's protocol are pointed at the new transport, as that method does.
    """
    if hasattr(writer, "start_tls"):
        await writer.start_tls(context)
        return
    protocol = writer._protocol
    await writer.drain()
    transport = await asyncio.get_running_loop().start_tls(writer.transport, protocol, context,
                                                           server_side=True)
    writer._transport = transport
    protocol._stream_writer = writer
    protocol._transport = transport
    protocol._over_ssl = True


def _pause_again(transport: asyncio.Transport) -> None:
    # pause_reading() does nothing on a transport marked paused: resume first, then pause.
    transport.resume_reading()
    transport.pause_reading()


class SimConnection:
    """One accepted TCP connection; lives on the loop thread."""

    def __init__(self, sim: GatewaySimulator, cid: int, listener: str,
                 reader: asyncio.StreamReader, writer: asyncio.StreamWriter):
        self.sim = sim
        self.id = cid
        self.listener = listener
        self.reader = reader
        self.writer = writer
        self.protocol = ServerProtocol(max_size=None)
        self.reading = asyncio.Event()
        self.reading.set()
        self.user_cert = None  # set by the certificate login; signed calls verify against it
        self.personal_id: str | None = None
        self.password_checked_for: str | None = None  # personal ID of a passed login step 1
        self.frames_seen = 0
        self._message: bytearray | None = None
        self._message_opcode: Opcode | None = None
        self._closing_task: asyncio.Task | None = None

    # -- writing ---------------------------------------------------------------------------

    @property
    def is_open(self) -> bool:
        return self.protocol.state is State.OPEN and not self.writer.is_closing()

    def flush(self) -> None:
        for data in self.protocol.data_to_send():
            if self.writer.is_closing():
                return
            if data == b"":
                if self.writer.can_write_eof():
                    self.writer.write_eof()
                else:
                    self.writer.close()
            else:
                self.writer.write(data)

    def send_text(self, text: str) -> bool:
        if not self.is_open:
            return False
        self.protocol.send_text(text.encode("utf-8"))
        self.flush()
        return True

    def send_binary(self, data: bytes) -> bool:
        if not self.is_open:
            return False
        self.protocol.send_binary(data)
        self.flush()
        return True

    def send_ping(self, data: bytes = b"") -> bool:
        if not self.is_open:
            return False
        self.protocol.send_ping(data)
        self.flush()
        return True

    def close(self, code: int | None = 1000, reason: str = "") -> None:
        """Starts the close handshake; drops the TCP connection if the client never answers."""
        if self.is_open:
            self.protocol.send_close(code, reason)
            self.flush()
        if self._closing_task is None:
            self._closing_task = asyncio.ensure_future(self._drop_later(CLOSE_WAIT))

    async def _drop_later(self, seconds: float) -> None:
        await asyncio.sleep(seconds)
        self.abort()

    def abort(self) -> None:
        """Resets the TCP connection without a close handshake."""
        transport = self.writer.transport
        if transport is not None and not transport.is_closing():
            transport.abort()
        self.reading.set()

    # -- reading ---------------------------------------------------------------------------

    async def read_loop(self) -> None:
        # Bytes that came with the handshake request wait in the parser: parse them first.
        self.protocol.receive_data(b"")
        for event in self.protocol.events_received():
            self._on_frame(event)
        self.flush()
        while True:
            await self.reading.wait()
            if self.writer.is_closing():
                return
            try:
                data = await self.reader.read(65536)
            except (ConnectionError, ssl.SSLError, OSError):
                data = b""
            if not self.reading.is_set():
                # Reading stopped while the read was pending: keep the bytes for later.
                await self.reading.wait()
            if data:
                self.protocol.receive_data(data)
            else:
                self.protocol.receive_eof()
            for event in self.protocol.events_received():
                self._on_frame(event)
            exc = self.protocol.parser_exc
            if exc is not None and not isinstance(exc, EOFError):
                self.sim.loop_record_protocol_error(self.id, "websocket", str(exc))
            self.flush()
            if not data or self.protocol.state is State.CLOSED or exc is not None:
                return

    def _on_frame(self, frame) -> None:
        op = frame.opcode
        if op in (Opcode.TEXT, Opcode.BINARY):
            self._message_opcode = op
            self._message = bytearray(frame.data)
        elif op is Opcode.CONT and self._message is not None:
            self._message += frame.data
        else:
            if op is Opcode.CLOSE:
                self.sim.loop_note_close(self.id, frame.data)
            return
        if not frame.fin:
            return
        data, opcode = bytes(self._message), self._message_opcode
        self._message = None
        self.sim.loop_on_message(self, data, opcode is Opcode.BINARY)


class GatewaySimulator:
    """A local gateway: start(), then connect a client to ``url``; stop() ends everything."""

    def __init__(self, *, tls: bool = False, pki: Pki | None = None,
                 scenarios: dict[str, dict] | None = None, users: dict[str, str] | None = None):
        if tls and pki is None:
            raise ValueError("TLS needs a PKI (gateway_sim.pki.ensure_pki)")
        self.tls = tls
        self.pki = pki
        # Personal ID -> password for the first login step; None accepts any.
        self.users = users
        # Orders and fills: the order handlers keep them, the order and fill queries read them.
        self.book = OrderBook()
        self._queries = default_query_settings()
        self._login = default_login_settings()
        self.handlers = dict(DEFAULT_HANDLERS)
        self._lock = threading.RLock()
        self._changed = threading.Condition(self._lock)
        self._scenarios: dict[str, dict] = {}
        self._static_replies: dict[str, list] = {}
        self.frames: list[FrameRecord] = []
        self.protocol_errors: list[dict] = []
        self.signature_failures: list[dict] = []
        self.handshakes: list[dict] = []
        self.closes: list[dict] = []
        self._connections: dict[int, SimConnection] = {}
        self._next_connection = 0
        self._loop: asyncio.AbstractEventLoop | None = None
        self._thread: threading.Thread | None = None
        self._servers: dict[str, asyncio.AbstractServer] = {}
        self.ports: dict[str, int] = {}
        self._tls_contexts: dict[str, ssl.SSLContext] = {}
        self._tasks: set[asyncio.Task] = set()
        self._stopping: asyncio.Event | None = None
        self._certificates = pki.user_certificates() if pki is not None else {}
        # Benchmark mode (bench.py): fixed replies answered from the header alone, or None.
        self._fast_replies: bench.FastReplies | None = None
        # The market-data key exchange over HTTPS (needs the PKI's server certificates).
        self.market_data: market_data.MarketDataServer | None = None
        if pki is not None:
            self.market_data = market_data.MarketDataServer(pki.server_certificates())
        # Orders placed on this simulator (handlers/orders.py); survives reconnects.
        self.orders = OrderDesk()
        for name, opts in (scenarios or {}).items():
            self.set_scenario(name, **opts)

    # -- lifecycle -------------------------------------------------------------------------

    def start(self) -> GatewaySimulator:
        ready = threading.Event()
        failure: list[BaseException] = []

        def run() -> None:
            loop = asyncio.new_event_loop()
            self._loop = loop
            try:
                loop.run_until_complete(self._listen())
            except BaseException as e:  # reported to start()
                failure.append(e)
                ready.set()
                loop.close()
                return
            ready.set()
            try:
                loop.run_forever()
            finally:
                loop.run_until_complete(loop.shutdown_asyncgens())
                loop.close()

        self._thread = threading.Thread(target=run, name="gateway-sim", daemon=True)
        self._thread.start()
        ready.wait()
        if failure:
            raise failure[0]
        if self.market_data is not None:
            self.market_data.start()
        return self

    def stop(self) -> None:
        if self.market_data is not None:
            self.market_data.stop()
        if self._thread is None:
            return
        loop = self._loop
        if loop is not None and loop.is_running():
            asyncio.run_coroutine_threadsafe(self._shutdown(), loop).result(10)
            loop.call_soon_threadsafe(loop.stop)
        self._thread.join(10)
        self._thread = None

    def __enter__(self) -> GatewaySimulator:
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    async def _listen(self) -> None:
        self._stopping = asyncio.Event()
        listeners = ["ws"]
        if self.tls:
            listeners.insert(0, "wss")
            for which, (cert, key) in self.pki.server_certificates().items():
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.minimum_version = ssl.TLSVersion.TLSv1_2
                ctx.load_cert_chain(cert, key)
                self._tls_contexts[which] = ctx
        for name in listeners:
            server = await asyncio.start_server(
                lambda r, w, n=name: self._on_connected(n, r, w), HOST, 0)
            self._servers[name] = server
            self.ports[name] = server.sockets[0].getsockname()[1]

    async def _shutdown(self) -> None:
        self._stopping.set()
        for server in self._servers.values():
            server.close()
        for conn in list(self._connections.values()):
            conn.abort()
        tasks = [t for t in self._tasks if not t.done()]
        for t in tasks:
            t.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
        for server in self._servers.values():
            await server.wait_closed()

    # -- addresses -------------------------------------------------------------------------

    @property
    def scheme(self) -> str:
        return "wss" if self.tls else "ws"

    @property
    def port(self) -> int:
        return self.ports[self.scheme]

    @property
    def url(self) -> str:
        return self.url_for(self.scheme)

    def url_for(self, scheme: str, path: str = BASE_PATH) -> str:
        return f"{scheme}://{HOST}:{self.ports[scheme]}{path}"

    @property
    def market_data_url(self) -> str | None:
        """The market-data service's base URL ("https://127.0.0.1:PORT"), when it runs."""
        return self.market_data.url if self.market_data is not None else None

    # -- scenarios -------------------------------------------------------------------------

    def set_scenario(self, name: str, **options) -> None:
        """Switches a scenario on (or changes its options) for new frames and connections."""
        if name not in SCENARIOS:
            raise ValueError(f"unknown scenario {name!r}; known: {', '.join(SCENARIOS)}")
        unknown = set(options) - set(SCENARIOS[name])
        if unknown:
            raise ValueError(f"unknown options for {name}: {', '.join(sorted(unknown))}")
        with self._lock:
            self._scenarios[name] = {**SCENARIOS[name], **options}

    def clear_scenario(self, name: str | None = None) -> None:
        """Switches one scenario off, or all of them when ``name`` is None."""
        with self._lock:
            if name is None:
                self._scenarios.clear()
            else:
                self._scenarios.pop(name, None)

    def scenarios(self) -> dict[str, dict]:
        with self._lock:
            return {k: dict(v) for k, v in self._scenarios.items()}

    def _scenario(self, name: str) -> dict | None:
        with self._lock:
            s = self._scenarios.get(name)
            return dict(s) if s is not None else None

    # -- handlers --------------------------------------------------------------------------

    def set_handler(self, oprn: str, fn) -> None:
        """Replaces the handler of ``oprn`` on this instance (None restores the default)."""
        with self._lock:
            if fn is None:
                if oprn in DEFAULT_HANDLERS:
                    self.handlers[oprn] = DEFAULT_HANDLERS[oprn]
                else:
                    self.handlers.pop(oprn, None)
            else:
                self.handlers[oprn] = fn

    def set_reply(self, oprn: str, body, *, header: dict | None = None, once: bool = False,
                  delay: float = 0.0, raw_body: str | None = None) -> None:
        """Answers ``oprn`` with a fixed body (every time, or only the next time if ``once``).

        ``raw_body``, when given, is sent verbatim after the reply header in place of ``body``
        (a body that is not JSON). Fixed replies queued with ``once`` are used in order before
        any permanent one.
        """
        with self._lock:
            queue = self._static_replies.setdefault(oprn, [])
            entry = (Reply(body=body, header=header, delay=delay, raw_body=raw_body), once)
            if once:
                pos = sum(1 for _, o in queue if o)
                queue.insert(pos, entry)
            else:
                queue[:] = [e for e in queue if e[1]] + [entry]

    def set_fast_replies(self, bodies: dict | None) -> None:
        """Benchmark mode: answers these function codes at once with a fixed body, without
        checking or recording anything (bench.py); None switches it off."""
        self._fast_replies = bench.FastReplies(bodies) if bodies else None

    def push_stream(self, kind: str, body, count: int, interval: float = 0.0,
                    timeout: float = 600.0) -> dict:
        """Benchmark pushes: ``count`` ready-made pushes to every open connection, paced by
        ``interval`` seconds (0: as fast as the sockets take them). See bench.py."""
        async def stream():
            conns = list(self._connections.values())
            return await bench.loop_push_stream(conns, kind, body, count, interval)
        return asyncio.run_coroutine_threadsafe(stream(), self._loop).result(timeout)

    def clear_replies(self, oprn: str | None = None) -> None:
        with self._lock:
            if oprn is None:
                self._static_replies.clear()
            else:
                self._static_replies.pop(oprn, None)

    def set_orders(self, **settings) -> dict:
        """Changes the order rules (fill, refuse, fail, pushes, price: handlers/orders.py)."""
        return self.orders.configure(**settings)

    def reset_orders(self) -> dict:
        """Forgets every order and batch and restores the default order rules."""
        return self.orders.reset()


    def set_queries(self, **settings) -> dict:
        """Changes what the query handlers answer (see handlers/queries.py); returns all settings.

        Each setting (``rows``, ``shape``, ``fail``, ``bodies``) maps query names to values and
        is merged into the current one. In ``shape`` and ``fail`` a None removes that query's
        entry; in ``rows`` and ``bodies`` it is the JSON null to send (``reset_queries`` clears).
        """
        unknown = set(settings) - set(default_query_settings())
        if unknown:
            raise ValueError(f"unknown query settings: {', '.join(sorted(unknown))}")
        for key, value in settings.items():
            bad = set(value or {}) - set(QUERIES)
            if bad:
                raise ValueError(f"unknown queries in {key}: {', '.join(sorted(bad))}")
        for query, shape in (settings.get("shape") or {}).items():
            if shape is not None and shape not in SHAPES:
                raise ValueError(f"unknown shape {shape!r} for {query}; known: {', '.join(SHAPES)}")
        with self._lock:
            for key, value in settings.items():
                for query, entry in (value or {}).items():
                    if entry is None and key in ("shape", "fail"):
                        self._queries[key].pop(query, None)
                    else:
                        self._queries[key][query] = entry
            return self.query_settings()

    def reset_queries(self) -> dict:
        with self._lock:
            self._queries = default_query_settings()
            return self.query_settings()

    def query_settings(self) -> dict:
        with self._lock:
            return {k: dict(v) for k, v in self._queries.items()}

    def set_login(self, **settings) -> dict:
        """Changes what the login handlers answer (see handlers/login.py); returns all settings.

        ``users`` replaces the personal ID -> password table (None accepts any password).
        """
        unknown = set(settings) - set(default_login_settings()) - {"users"}
        if unknown:
            raise ValueError(f"unknown login settings: {', '.join(sorted(unknown))}")
        for key in ("fail", "bodies"):
            bad = set(settings.get(key) or {}) - set(LOGIN_STEPS)
            if bad:
                raise ValueError(f"unknown login steps in {key}: {', '.join(sorted(bad))}")
        with self._lock:
            if "users" in settings:
                self.users = settings.pop("users")
            for key, value in settings.items():
                self._login[key] = dict(value or {}) if key in ("fail", "bodies") else value
            return self.login_settings()

    def reset_login(self) -> dict:
        with self._lock:
            self._login = default_login_settings()
            return self.login_settings()

    def login_settings(self) -> dict:
        with self._lock:
            return {k: (dict(v) if isinstance(v, dict) else v) for k, v in self._login.items()}

    def known_certificates(self) -> dict:
        """User certificates of the PKI, keyed by serial number in decimal."""
        return self._certificates

    # -- recorded data (any thread) --------------------------------------------------------

    def recorded_frames(self) -> list[FrameRecord]:
        with self._lock:
            return list(self.frames)

    def wait_for_frames(self, count: int, timeout: float = 5.0) -> list[FrameRecord]:
        """Waits until at least ``count`` frames are recorded; returns them (maybe fewer)."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.frames) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._changed.wait(left)
            return list(self.frames)

    def wait_for(self, predicate, timeout: float = 5.0) -> bool:
        """Waits until ``predicate(sim)`` is true (checked whenever something is recorded)."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while not predicate(self):
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(min(left, 0.05))
            return True

    def clear_records(self) -> None:
        with self._lock:
            self.frames.clear()
            self.protocol_errors.clear()
            self.signature_failures.clear()
            self.handshakes.clear()
            self.closes.clear()

    def connection_count(self) -> int:
        with self._lock:
            return sum(1 for c in self._connections.values() if c.is_open)

    def snapshot(self) -> dict:
        """Everything recorded, as JSON-ready values."""
        with self._lock:
            return {
                "frames": [f.as_dict() for f in self.frames],
                "protocol_errors": list(self.protocol_errors),
                "signature_failures": list(self.signature_failures),
                "handshakes": list(self.handshakes),
                "closes": list(self.closes),
                "connections": sum(1 for c in self._connections.values() if c.is_open),
            }

    # -- actions (any thread) --------------------------------------------------------------

    def _run(self, fn, *args):
        """Runs ``fn(*args)`` on the loop thread and returns its result."""
        async def call():
            return fn(*args)
        return asyncio.run_coroutine_threadsafe(call(), self._loop).result(10)

    def push(self, kind: str, body, *, topic: str | None = None,
             header: dict | None = None) -> int:
        """Pushes ``body`` to every open connection; returns how many got it.

        ``kind``: "order", "order_change", "fill", "calendar", "other" (a NotifyHeader whose topic
        ends in the matching code, or ``topic`` when given), or "system" (a SystemHeader).
        ``header`` replaces the generated header entirely.
        """
        return self._run(self.loop_push, kind, body, topic, header)

    def send_text(self, text: str) -> int:
        """Sends ``text`` verbatim as a text message to every open connection."""
        return self._run(self.loop_broadcast, lambda c: c.send_text(text))

    def send_binary(self, data: bytes) -> int:
        """Sends ``data`` as a binary message (may be invalid UTF-8) to every open connection."""
        return self._run(self.loop_broadcast, lambda c: c.send_binary(data))

    def send_reply(self, request_id: str, body, header: dict | None = None) -> int:
        """Sends a reply for ``request_id`` (one that may never have been asked) to all."""
        text = frames.render({**frames.reply_header(request_id), **(header or {})}, body)
        return self.send_text(text)

    def send_ping(self, data: bytes = b"") -> int:
        return self._run(self.loop_broadcast, lambda c: c.send_ping(data))

    def close_connections(self, code: int | None = 1000, reason: str = "") -> int:
        """Starts the close handshake on every open connection (code None: empty close)."""
        return self._run(self.loop_broadcast, lambda c: (c.close(code, reason), True)[1])

    def drop_connections(self) -> int:
        """Resets every connection without a close handshake."""
        return self._run(self.loop_broadcast, lambda c: (c.abort(), True)[1], False)

    def stop_reading(self) -> int:
        """Stops reading every open connection: pings go unanswered, frames stay unread."""
        return self._run(self.loop_broadcast, lambda c: (c.reading.clear(), True)[1])

    def resume_reading(self) -> int:
        return self._run(self.loop_broadcast, lambda c: (c.reading.set(), True)[1], False)

    # -- loop side -------------------------------------------------------------------------

    def loop_broadcast(self, action, only_open: bool = True) -> int:
        n = 0
        for conn in list(self._connections.values()):
            if (conn.is_open or not only_open) and action(conn):
                n += 1
        return n

    def loop_push(self, kind: str, body, topic: str | None = None,
                  header: dict | None = None) -> int:
        if header is None:
            if kind == "system":
                header = frames.system_header()
            elif topic is not None:
                header = frames.notify_header(topic)
            elif kind in frames.PUSH_TOPIC_CODES:
                header = frames.notify_header(kind)
            else:
                raise ValueError(f"unknown push kind {kind!r}")
        text = frames.render(header, body)
        return self.loop_broadcast(lambda c: c.send_text(text))

    def _notify(self) -> None:
        self._changed.notify_all()

    def loop_record_protocol_error(self, cid: int, kind: str, detail: str,
                                   raw: str | None = None) -> None:
        with self._lock:
            self.protocol_errors.append({"connection": cid, "kind": kind, "detail": detail,
                                         "raw": raw})
            self._notify()

    def record_signature_failure(self, record: FrameRecord, reason: str) -> None:
        with self._lock:
            self.signature_failures.append({"frame": record.index, "connection":
                                            record.connection, "reason": reason})
            self._notify()

    def loop_note_close(self, cid: int, data: bytes) -> None:
        code = int.from_bytes(data[:2], "big") if len(data) >= 2 else None
        with self._lock:
            self.closes.append({"connection": cid, "code": code,
                                "reason": data[2:].decode("utf-8", "replace")})
            self._notify()

    def _spawn(self, coro) -> asyncio.Task:
        task = asyncio.ensure_future(coro)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)
        return task

    def _on_connected(self, listener: str, reader, writer):
        # Runs synchronously when TCP is accepted: no byte may reach the stream reader before
        # the scenario decides (a TLS ClientHello must go to the TLS layer, not the reader).
        transport = writer.transport
        transport.pause_reading()
        # Some releases (3.10, and 3.11 up to at least Debian 12's 3.11.2) start reading just
        # after this call, paused or not. Pausing again from a callback queued now holds: it
        # runs before the task of _accept starts and before any read (removing the reader
        # cancels a queued read). Where the pause held already, it changes nothing.
        asyncio.get_running_loop().call_soon(_pause_again, transport)
        return self._accept(listener, reader, writer)

    async def _accept(self, listener: str, reader, writer) -> None:
        task = asyncio.current_task()
        self._tasks.add(task)
        with self._lock:
            cid = self._next_connection
            self._next_connection += 1
        conn = SimConnection(self, cid, listener, reader, writer)
        try:
            await self._serve(conn)
        except (ConnectionError, ssl.SSLError, OSError, asyncio.IncompleteReadError):
            pass
        except asyncio.CancelledError:
            pass
        finally:
            with self._lock:
                self._connections.pop(cid, None)
                self._notify()
            conn.abort()
            self._tasks.discard(task)

    async def _serve(self, conn: SimConnection) -> None:
        if self._scenario("no_handshake") is not None:
            with self._lock:
                self.handshakes.append({"connection": conn.id, "listener": conn.listener,
                                        "answer": None})
                self._notify()
            await self._stopping.wait()
            return
        if conn.listener == "ws":
            conn.writer.transport.resume_reading()
        else:
            which = (self._scenario("tls_cert") or {"which": "default"})["which"]
            try:
                await asyncio.wait_for(start_tls(conn.writer, self._tls_contexts[which]), 10)
            except (ssl.SSLError, ConnectionError, OSError, asyncio.TimeoutError) as e:
                self.loop_record_protocol_error(conn.id, "tls", str(e))
                return
        request = await self._read_request(conn)
        if request is None:
            return
        response, raw = self._answer_handshake(conn, request)
        entry = {"connection": conn.id, "listener": conn.listener, "path": request.path,
                 "headers": [[k, v] for k, v in request.headers.raw_items()],
                 "answer": response.status_code if response is not None else "raw"}
        if response is not None and response.headers.get("Location") is not None:
            entry["location"] = response.headers["Location"]
        with self._lock:
            self.handshakes.append(entry)
            self._notify()
        if raw is not None:
            conn.writer.write(raw)
            await conn.writer.drain()
            if not (self._scenario("http_raw") or {}).get("close", True):
                await self._stopping.wait()  # kept open: the answer's end is up to the client
            conn.writer.close()
            return
        conn.protocol.send_response(response)
        conn.flush()
        if response.status_code != 101:
            if conn.protocol.handshake_exc is not None:
                self.loop_record_protocol_error(conn.id, "handshake",
                                                str(conn.protocol.handshake_exc))
            await conn.writer.drain()
            conn.writer.close()
            return
        with self._lock:
            self._connections[conn.id] = conn
            self._notify()
        stop = self._scenario("stop_reading")
        if stop is not None and stop["after_frames"] <= 0:
            conn.reading.clear()
        for name in ("close_after", "drop_after"):
            s = self._scenario(name)
            if s is not None and s["frames"] <= 0:
                if name == "drop_after":
                    conn.abort()
                else:
                    conn.close(s["code"], s["reason"])
        await conn.read_loop()
        # Give the client a moment to see the close before the TCP connection goes.
        if conn._closing_task is not None:
            conn._closing_task.cancel()

    async def _read_request(self, conn: SimConnection) -> Request | None:
        while True:
            data = await conn.reader.read(65536)
            if data:
                conn.protocol.receive_data(data)
            else:
                conn.protocol.receive_eof()
            for event in conn.protocol.events_received():
                if isinstance(event, Request):
                    return event
            if conn.protocol.handshake_exc is not None:
                self.loop_record_protocol_error(conn.id, "handshake",
                                                str(conn.protocol.handshake_exc))
                conn.flush()
                return None
            if not data:
                return None

    def _answer_handshake(self, conn: SimConnection, request: Request):
        """(response, None) or (None, raw bytes) for one handshake request."""
        proto = conn.protocol
        raw = self._scenario("http_raw")
        if raw is not None:
            data = raw["data"]
            return None, data.encode("latin-1") if isinstance(data, str) else bytes(data)
        status = self._scenario("http_status")
        if status is not None:
            return proto.reject(status["status"], status["text"]), None
        url = urllib.parse.urlsplit(request.path)
        redirect = self._scenario("redirect")
        if redirect is not None:
            hop = int(urllib.parse.parse_qs(url.query).get("hop", ["0"])[0] or 0)
            kind = redirect["location"]
            if kind == "loop" or hop < redirect["hops"]:
                response = proto.reject(redirect["status"], "Moved\n")
                scheme = conn.listener
                target = f"{BASE_PATH}?hop={hop + 1}"
                if kind == "absolute":
                    response.headers["Location"] = self.url_for(scheme, target)
                elif kind == "relative":
                    response.headers["Location"] = target
                elif kind == "to_ws":
                    response.headers["Location"] = self.url_for("ws", target)
                elif kind == "loop":
                    response.headers["Location"] = self.url_for(scheme, request.path)
                elif kind == "custom":
                    response.headers["Location"] = redirect["value"]
                elif kind != "none":
                    raise ValueError(f"unknown redirect location kind {kind!r}")
                return response, None
        if url.path != BASE_PATH and self._scenario("any_path") is None:
            return proto.reject(404, "Not Found\n"), None
        return proto.accept(request), None

    # -- messages --------------------------------------------------------------------------

    def loop_on_message(self, conn: SimConnection, data: bytes, binary: bool) -> None:
        fast = self._fast_replies
        if fast is not None and not binary and fast.answer(conn, data):
            return
        conn.frames_seen += 1
        record = FrameRecord(index=0, connection=conn.id, time=time.time(),
                             raw=data.decode("utf-8", "replace"),
                             opcode="binary" if binary else "text")
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            record.error = "invalid UTF-8 in a text message"
            text = None
        if binary and record.error is None:
            record.error = "binary message (the gateway reads text messages only)"
        parsed = None
        if record.error is None:
            try:
                parsed = frames.parse_request(text)
            except frames.FrameError as e:
                record.error = str(e)
                try:
                    record.header, record.params, _, _ = frames.split_frame(text)
                except frames.FrameError:
                    pass
        if parsed is not None:
            record.header, record.params = parsed.header, parsed.params
            record.warnings = parsed.warnings
            self._check_signature(conn, record)
        with self._lock:
            record.index = len(self.frames)
            self.frames.append(record)
            if record.error is not None:
                self.protocol_errors.append({"connection": conn.id, "kind": "frame",
                                             "detail": record.error, "raw": record.raw})
            if record.signature is not None and not record.signature["ok"]:
                self.signature_failures.append({"frame": record.index, "connection": conn.id,
                                                "reason": record.signature["reason"]})
            self._notify()
        if record.error == "invalid UTF-8 in a text message":
            conn.protocol.fail(1007, "invalid UTF-8")
            conn.flush()
            return
        if parsed is not None:
            self._spawn(self._answer(conn, record))
        stop = self._scenario("stop_reading")
        if stop is not None and 0 < stop["after_frames"] <= conn.frames_seen:
            conn.reading.clear()

    def _check_signature(self, conn: SimConnection, record: FrameRecord) -> None:
        params = record.params
        if not isinstance(params, dict):
            return
        oprn = record.header["_oprn"]
        has_fields = any(k in params for k in signing.SIGNATURE_KEYS)
        signable = (oprn in frames.SIGNED_CALLS
                    and params.get("_oxtp") not in frames.UNSIGNED_BATCH_OXTP)
        if not signable:
            if has_fields:
                record.warnings.append(f"signature fields on {oprn}, which is never signed")
            return
        if not has_fields and conn.user_cert is None:
            return  # no certificate login on this connection: unsigned calls are accepted
        cert = conn.user_cert
        if cert is None:
            sigs = params.get("_sigs")
            cert = self._certificates.get(sigs) if isinstance(sigs, str) else None
        record.signature = signing.check_params(params, cert).as_dict()

    async def _answer(self, conn: SimConnection, record: FrameRecord) -> None:
        oprn, rid = record.header["_oprn"], record.header["_requestID"]
        if record.signature is not None and not record.signature["ok"]:
            reply = Reply(body={"TAStatus": frames.failed_status(
                "signature check failed: " + record.signature["reason"])})
        else:
            try:
                reply = self._reply_for(conn, record)
            except Exception as e:  # a broken handler is a test bug: make it visible
                self.loop_record_protocol_error(conn.id, "handler", f"{oprn}: {e!r}", record.raw)
                reply = Reply(body={"TAStatus": frames.failed_status(f"handler failed: {e!r}")})
        if reply is None:
            self._after_frame(conn)
            return
        no_reply = self._scenario("no_reply")
        if no_reply is not None and no_reply["oprn"] in (None, oprn):
            self._after_frame(conn)
            return
        delay = reply.delay
        d = self._scenario("delay")
        if d is not None and d["oprn"] in (None, oprn):
            delay += d["seconds"]
        if delay > 0:
            await asyncio.sleep(delay)
        if reply.raw is not None:
            text = reply.raw
        else:
            header = frames.reply_header(rid, oprn)
            for k, v in (reply.header or {}).items():
                if v is None:
                    header.pop(k, None)
                else:
                    header[k] = v
            if reply.raw_body is not None:
                text = frames.compact(header) + reply.raw_body
            else:
                text = frames.render(header, reply.body)
        if self._scenario("unknown_id_replies") is not None:
            # The largest request id: no client reaches it within a test.
            stray_id = "4294967295" if rid != "4294967295" else "4294967294"
            stray = frames.render(frames.reply_header(stray_id, oprn),
                                  {"TAStatus": frames.ok_status()})
            conn.send_text(stray)
        binary = reply.binary or self._scenario("binary_replies") is not None
        sent = conn.send_binary(text.encode("utf-8")) if binary else conn.send_text(text)
        if sent:
            with self._lock:
                record.reply = text
                self._notify()
            if reply.after is not None:
                reply.after()
        self._after_frame(conn)

    def _after_frame(self, conn: SimConnection) -> None:
        for name in ("close_after", "drop_after"):
            s = self._scenario(name)
            if s is not None and 0 < s["frames"] <= conn.frames_seen:
                if name == "drop_after":
                    conn.abort()
                else:
                    conn.close(s["code"], s["reason"])

    def _reply_for(self, conn: SimConnection, record: FrameRecord) -> Reply | None:
        oprn = record.header["_oprn"]
        with self._lock:
            queue = self._static_replies.get(oprn)
            static = None
            if queue:
                static, once = queue[0]
                if once:
                    queue.pop(0)
            handler = self.handlers.get(oprn, generic_reply)
        if static is not None:
            return static
        result = handler(CallContext(self, conn, record))
        if result is None or isinstance(result, Reply):
            return result
        return Reply(body=result)


def decode_binary_arg(value: str) -> bytes:
    """Bytes from the control protocol: "hex:..." or "base64:..." text."""
    if value.startswith("hex:"):
        return bytes.fromhex(value[4:])
    if value.startswith("base64:"):
        return base64.b64decode(value[7:])
    raise ValueError("binary data must start with hex: or base64:")
