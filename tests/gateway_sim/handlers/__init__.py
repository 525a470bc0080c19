"""Default reply handlers, one per function code ("_oprn").

Adding one: drop a module into this package and decorate a function with ``@handler(CODE)``::

    from gateway_sim.handlers import handler

    @handler("GetXBFTXOrd")
    def order_results(ctx):
        return ctx.ok(XBFTXORDS={"XBFTXORDS": []})

Every module of the package is imported when the package is, so nothing else needs editing.
A handler gets a ``CallContext`` and returns the reply body (any JSON value), a ``Reply`` (body
plus header changes, delay, binary, or a raw text), or None to send no reply. It runs on the
simulator's event loop: it must not block. Tests replace handlers per simulator instance with
``GatewaySimulator.set_handler`` or ``set_reply``.
"""
from __future__ import annotations

import importlib
import pkgutil
from dataclasses import dataclass
from typing import Callable

from .. import frames


@dataclass
class Reply:
    """A handler's answer when a bare body is not enough."""

    body: object = None
    header: dict | None = None  # keys merged over the standard reply header (None values drop)
    delay: float = 0.0  # seconds before sending
    binary: bool = False  # send as a binary message
    raw: str | None = None  # send this text verbatim instead of header + body
    raw_body: str | None = None  # send this text verbatim after the header instead of the body
    after: Callable[[], None] | None = None  # run on the loop once the reply is sent (pushes)


class CallContext:
    """What a handler sees of one request."""

    def __init__(self, sim, connection, record):
        self.sim = sim
        self.connection = connection
        self.record = record

    @property
    def oprn(self) -> str:
        return self.record.header["_oprn"]

    @property
    def request_id(self) -> str:
        return self.record.header["_requestID"]

    @property
    def params(self):
        return self.record.params

    @property
    def signature(self):
        """The signature check (dict with ok/reason/serial), or None for an unsigned call."""
        return self.record.signature

    def ok(self, count: int = 0, **body) -> dict:
        """A successful body: a passing "TAStatus" plus ``body``."""
        return {"TAStatus": frames.ok_status(count), **body}

    def fail(self, cause: str, code: int = 1, **body) -> dict:
        """A failed body: a failing "TAStatus" whose cause is ``cause``."""
        return {"TAStatus": frames.failed_status(cause, code), **body}


Handler = Callable[[CallContext], object]
DEFAULT_HANDLERS: dict[str, Handler] = {}


def handler(oprn: str):
    """Registers the decorated function as the default handler of function code ``oprn``."""
    def register(fn: Handler) -> Handler:
        DEFAULT_HANDLERS[oprn] = fn
        return fn
    return register


def generic_reply(ctx: CallContext):
    """Fallback for a function code without a handler: success, or failure for unknown codes."""
    if ctx.oprn not in frames.SERVICE_CODES:
        return ctx.fail(f"unknown function code {ctx.oprn}")
    body = ctx.ok()
    if ctx.oprn == "BatXBFTXOrd":
        body["TASystem"] = {"oprn": "BatXBFTXOrd"}
    return body


for _module in pkgutil.iter_modules(__path__):
    importlib.import_module(f"{__name__}.{_module.name}")
