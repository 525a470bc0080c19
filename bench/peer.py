"""The peer: what a Python user would write without the SDK, for the same order round trip.

A pure-Python client on the ``websockets`` package (asyncio), ``json`` for the frames and
``cryptography`` for the RSA-SHA1 request signature. Per order it builds the parameter object,
signs it when it has a key, writes the frame (header and parameters, compact, sorted keys), waits
for the reply, reads both JSON values of it, checks the status block and takes the order out.
"""
from __future__ import annotations

import asyncio
import base64
import json
import time

import websockets
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.serialization import pkcs12

_decoder = json.JSONDecoder()
SIGNATURE_KEYS = ("_sigf", "_sign", "_sigs")


def load_key(path: str, password: str):
    """(private key, serial text) from a PKCS#12 file."""
    with open(path, "rb") as f:
        key, cert, _ = pkcs12.load_key_and_certificates(f.read(), password.encode())
    return key, str(cert.serial_number)


def compact(value) -> str:
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def sign_params(params: dict, key, serial: str) -> None:
    keys = sorted(params)
    text = ",".join(v if isinstance(v, str) else compact(v) for v in (params[k] for k in keys))
    signature = key.sign(text.encode(), padding.PKCS1v15(), hashes.SHA1())
    params["_sigf"] = ",".join(keys)
    params["_sign"] = base64.b64encode(signature).decode()
    params["_sigs"] = serial


class Peer:
    """One connection; ``place`` is one order round trip."""

    def __init__(self, ws, template: dict, key=None, serial: str | None = None):
        self._ws = ws
        self._template = {k: v for k, v in template.items() if k not in SIGNATURE_KEYS}
        self._key = key
        self._serial = serial
        self._next_id = 0

    async def place(self) -> dict:
        params = dict(self._template)
        if self._key is not None:
            sign_params(params, self._key, self._serial)
        rid = str(self._next_id)
        self._next_id += 1
        header = {"_intf": "ICPXBF", "_oprn": "SetXBFTXOrd", "_requestID": rid}
        await self._ws.send(compact(header) + compact(params))
        text = await self._ws.recv()
        reply_header, end = _decoder.raw_decode(text)
        body, _ = _decoder.raw_decode(text, end)
        if reply_header.get("_requestID") != rid:
            raise RuntimeError(f"reply for {reply_header.get('_requestID')}, expected {rid}")
        status = body.get("TAStatus")
        if status is not None and (status.get("code") != 0 or status.get("erro") not in (None, "0")):
            raise RuntimeError(f"order refused: {status.get('cause')}")
        return body["XBFTXORD"]


async def _round_trips(url: str, template: dict, count: int, warmup: int, key, serial) -> list[float]:
    async with websockets.connect(url, max_size=None) as ws:
        peer = Peer(ws, template, key, serial)
        samples = []
        for i in range(warmup + count):
            start = time.perf_counter_ns()
            await peer.place()
            elapsed = time.perf_counter_ns() - start
            if i >= warmup:
                samples.append(elapsed / 1000.0)
        return samples


def round_trips(url: str, template: dict, count: int, warmup: int, key=None, serial=None) -> list[float]:
    """Microseconds of ``count`` order round trips after ``warmup`` untimed ones."""
    return asyncio.run(_round_trips(url, template, count, warmup, key, serial))
