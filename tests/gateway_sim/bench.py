"""Benchmark mode of the simulator: fixed replies at once, and push streams at a set pace.

The strict path (parse, check, record, handler, signature check) costs the simulator far more per
frame than a client spends; a benchmark that went through it would mostly time the simulator.
In benchmark mode a request whose function code has a fixed reply is answered at once from the
header alone: nothing is checked or recorded, the parameters are not read. Other function codes
(the logins) still take the strict path, so a client logs in as usual and then switches the mode
on. Every client a benchmark compares meets the same responder.

Push streams go straight to the socket as ready-made WebSocket frames, so the simulator's own cost
per push stays far below a client's. The push body is a template whose "{seq}" marker is replaced
by the push's number (zero-padded to 9 digits), so a client can check that none is lost and that
they arrive in order. Paced streams record the monotonic clock (``time.monotonic_ns``, the
system-wide CLOCK_MONOTONIC) just before each push is written, for push-to-callback latency
measured on one clock.

Thread safety: the methods named ``loop_...`` run on the simulator's loop; ``GatewaySimulator``
wraps them for other threads.
"""
from __future__ import annotations

import asyncio
import json
import time

from . import frames

SEQ_MARK = "{seq}"
SEQ_DIGITS = 9


def ws_frame(payload: bytes) -> bytes:
    """One unmasked, unfragmented text frame, as a server writes it."""
    n = len(payload)
    if n < 126:
        head = bytes((0x81, n))
    elif n < 1 << 16:
        head = bytes((0x81, 126)) + n.to_bytes(2, "big")
    else:
        head = bytes((0x81, 127)) + n.to_bytes(8, "big")
    return head + payload


class FastReplies:
    """Function code -> reply body text; answers from the request header alone."""

    def __init__(self, bodies: dict[str, object]):
        self._bodies = {oprn: frames.compact(body) for oprn, body in bodies.items()}
        self._time = frames.reply_header("0")["_time"]
        self.answered = 0

    def answer(self, conn, data: bytes) -> bool:
        """Sends the fixed reply; False when the frame is not one this mode answers."""
        end = data.find(b"}")  # a request header holds no nested object
        if end < 0:
            return False
        try:
            header = json.loads(data[:end + 1])
            oprn, rid = header["_oprn"], header["_requestID"]
        except (ValueError, KeyError, TypeError):
            return False
        body = self._bodies.get(oprn)
        if body is None or not isinstance(rid, str):
            return False
        head = frames.compact({"Z": 0, "_code": 0, "_oprn": oprn, "_requestID": rid,
                               "_time": self._time})
        conn.send_text(head + body)
        self.answered += 1
        return True


def push_frames(kind: str, body: object, count: int, first: int = 0) -> list[bytes]:
    """``count`` ready-made push frames; "{seq}" in the body's texts becomes the push number."""
    if kind == "system":
        header = frames.system_header()
    else:
        header = frames.notify_header(kind)
    template = frames.render(header, body)
    if SEQ_MARK not in template:
        raise ValueError("the push body needs a \"{seq}\" marker")
    prefix, _, suffix = template.partition(SEQ_MARK)
    pre, post = prefix.encode("utf-8"), suffix.encode("utf-8")
    return [ws_frame(pre + str(i).zfill(SEQ_DIGITS).encode() + post)
            for i in range(first, first + count)]


async def loop_push_stream(conns: list, kind: str, body: object, count: int,
                           interval: float, chunk: int = 256) -> dict:
    """Sends ``count`` pushes to every open connection.

    ``interval`` > 0: one push at a time, that many seconds apart (at least one loop turn), the
    monotonic time of each write recorded. 0: as fast as the sockets take them, ``chunk`` frames
    per write, waiting for the socket buffer to drain between writes.
    """
    conns = [c for c in conns if c.is_open]
    if not conns:
        return {"connections": 0, "sent": 0, "times": []}
    data = push_frames(kind, body, count)
    times: list[int] = []
    start = time.monotonic_ns()
    if interval > 0:
        next_at = time.monotonic()
        for frame in data:
            delay = next_at - time.monotonic()
            await asyncio.sleep(delay if delay > 0 else 0)
            times.append(time.monotonic_ns())
            for c in conns:
                if c.is_open:  # a client may leave in the middle of the stream
                    c.writer.write(frame)
            next_at += interval
    else:
        for i in range(0, len(data), chunk):
            block = b"".join(data[i:i + chunk])
            for c in conns:
                if c.is_open:
                    c.writer.write(block)
            for c in conns:
                if c.is_open:
                    try:
                        await c.writer.drain()
                    except ConnectionError:
                        pass  # the client left in the middle of the stream
    end = time.monotonic_ns()
    return {"connections": len(conns), "sent": count, "times": times,
            "start_ns": start, "end_ns": end}
