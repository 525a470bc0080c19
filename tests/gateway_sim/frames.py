"""Frames as the gateway reads and writes them.

A frame is one WebSocket text message holding two JSON values back to back: a header object and
a body. Clients write both in compact form with keys in ascending order and nothing between or
after them; the reader here is strict about what a gateway needs (two JSON values, a header with
text "_oprn" and "_requestID") and reports every other deviation it notices so tests can see it.
"""
from __future__ import annotations

import datetime as _dt
import json
import re
from dataclasses import dataclass, field

_decoder = json.JSONDecoder()
_WS = " \t\n\r"
_REQUEST_ID = re.compile(r"0|[1-9][0-9]*")

# Function code -> service code ("" when the call carries no "_intf").
SERVICE_CODES: dict[str, str] = {
    "AthMFAAUTHN": "",
    "AthPWDAUTHN": "",
    "Ath3rdAUTHN": "",
    "XCPRecover": "",
    "SetXBFTXOrd": "ICPXBF",
    "BatXBFTXOrd": "ICPXBF",
    "GetXBFTXOrd": "ICPXBF",
    "GetXBFTXFIL": "ICPXBF",
    "WktXBFTXAcc": "ICPXBF",
    "RepXBBASLDR": "ICPXBB",
    "RepXBBOPLDR": "ICPXBB",
    "RepXBIFSINS": "ICPXBI",
    "MTMXPXFIAST": "XCPRAL",
}
# Calls whose parameter object is signed when the client holds a certificate.
SIGNED_CALLS = frozenset({"SetXBFTXOrd", "BatXBFTXOrd"})
# "_oxtp" values of the "BatXBFTXOrd" requests that change nothing and are never signed.
UNSIGNED_BATCH_OXTP = frozenset({"120", "100"})


def compact(value) -> str:
    """Compact JSON with keys in ascending order, non-ASCII written as is."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class FrameError(ValueError):
    """The text is not a frame a gateway can read."""


@dataclass
class ParsedFrame:
    header: dict
    params: object
    # Deviations that do not stop the gateway from answering (the frame is still answered).
    warnings: list[str] = field(default_factory=list)

    @property
    def oprn(self) -> str:
        return self.header["_oprn"]

    @property
    def request_id(self) -> str:
        return self.header["_requestID"]


def split_frame(text: str) -> tuple[object, object, int, int]:
    """Returns (first value, second value, index after the first, index after the second)."""
    pos = len(text) - len(text.lstrip(_WS))
    if pos == len(text):
        raise FrameError("empty frame")
    try:
        header, end_header = _decoder.raw_decode(text, pos)
    except json.JSONDecodeError as e:
        raise FrameError(f"header is not JSON: {e}") from None
    pos = end_header
    while pos < len(text) and text[pos] in _WS:
        pos += 1
    if pos == len(text):
        raise FrameError("no body after the header")
    try:
        body, end_body = _decoder.raw_decode(text, pos)
    except json.JSONDecodeError as e:
        raise FrameError(f"body is not JSON: {e}") from None
    return header, body, end_header, end_body


def parse_request(text: str) -> ParsedFrame:
    """Reads a client frame; raises FrameError when no reply is possible."""
    header, params, end_header, end_body = split_frame(text)
    if not isinstance(header, dict):
        raise FrameError("header is not a JSON object")
    for key in ("_oprn", "_requestID"):
        if key not in header:
            raise FrameError(f"header lacks {key}")
        if not isinstance(header[key], str):
            raise FrameError(f"header {key} is not a JSON string")
    frame = ParsedFrame(header=header, params=params)
    w = frame.warnings
    if not _REQUEST_ID.fullmatch(header["_requestID"]):
        w.append("_requestID is not a decimal number without leading zeros")
    elif int(header["_requestID"]) > 0xFFFFFFFF:
        w.append("_requestID exceeds 32 bits")
    extra = sorted(set(header) - {"_intf", "_oprn", "_requestID"})
    if extra:
        w.append(f"unexpected header keys: {','.join(extra)}")
    if "_intf" in header and not isinstance(header["_intf"], str):
        w.append("_intf is not a JSON string")
    oprn = header["_oprn"]
    if oprn in SERVICE_CODES:
        want = SERVICE_CODES[oprn]
        got = header.get("_intf")
        if want and got != want:
            w.append(f"_intf should be {want!r} for {oprn}, got {got!r}")
        if not want and "_intf" in header:
            w.append(f"{oprn} carries no _intf, got {got!r}")
    else:
        w.append(f"unknown function code {oprn!r}")
    if not isinstance(params, dict):
        w.append("parameter value is not a JSON object")
    if text[end_header:end_header + 1] != "{" or text[:1] != "{":
        w.append("header and parameters are not written back to back")
    if end_body != len(text):
        w.append("text after the parameter object")
    if text[:end_body] != compact(header) + compact(params):
        w.append("frame is not compact JSON with sorted keys")
    return frame


# --- gateway -> client ------------------------------------------------------------------------

def gateway_time() -> str:
    return _dt.datetime.now().strftime("%H%M%S%f")[:9]


def gateway_date() -> str:
    return _dt.datetime.now().strftime("%Y%m%d")


def ok_status(count: int = 0) -> dict:
    """A "TAStatus" block that signals success."""
    return {"date": gateway_date(), "time": gateway_time(), "code": 0, "count": count,
            "erro": "0"}


def failed_status(cause: str, code: int = 1, erro: str = "1") -> dict:
    """A "TAStatus" block that signals failure with ``cause`` as its message."""
    return {"date": gateway_date(), "time": gateway_time(), "code": code, "count": 0,
            "cause": cause, "erro": erro}


def reply_header(request_id: str, oprn: str | None = None, *, code: int = 0,
                 message: str | None = None) -> dict:
    h = {"_requestID": request_id, "Z": 0, "_code": code,
         "_time": _dt.datetime.now().strftime("%Y%m%d%H%M%S%f")[:17]}
    if oprn is not None:
        h["_oprn"] = oprn
    if message is not None:
        h["_mesg"] = message
    return h


# Push kinds -> topic code at the end of the NotifyHeader topic.
PUSH_TOPIC_CODES = {
    "order": "XBFTXORD",
    "order_change": "XBFTXORD",
    "fill": "XBFTXFIL",
    "calendar": "NGCCALND",
    "other": "XBFTXOTH",
}


def notify_header(kind_or_topic: str) -> dict:
    """A push header {"_c", "_t", "U"}; ``kind_or_topic`` is a push kind or a whole topic."""
    code = PUSH_TOPIC_CODES.get(kind_or_topic)
    topic = f"TW.ICPXBF.{code}" if code is not None else kind_or_topic
    return {"_c": "p", "_t": topic, "U": "1"}


def system_header(message: str = "system notice", code: int = 0) -> dict:
    return {"_c": "s", "_t": "TW.SYSTEM", "Z": 0, "_code": code, "_mesg": message,
            "_time": _dt.datetime.now().strftime("%Y%m%d%H%M%S")}


def render(header: dict, body) -> str:
    return compact(header) + compact(body)
