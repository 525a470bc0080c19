"""The gateway simulator seen from a plain WebSocket client (and openssl s_client for TLS)."""
import asyncio
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import time
from pathlib import Path

import pytest
from websockets.asyncio.client import connect
from websockets.exceptions import ConnectionClosed, InvalidStatus

TESTS_DIR = Path(__file__).resolve().parent.parent


def run(coro, timeout=5):
    return asyncio.run(asyncio.wait_for(coro, timeout))


def tls_context(pki):
    return ssl.create_default_context(cafile=str(pki.ca))


async def call(url, text, *, ssl_context=None, replies=1):
    async with connect(url, ssl=ssl_context, ping_interval=None) as ws:
        await ws.send(text)
        return [await ws.recv() for _ in range(replies)]


def test_plain_reply_is_recorded_and_shaped_like_the_gateway(gateway_sim):
    frame = '{"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"7"}{"_json":1,"date":"20240102"}'
    (reply,) = run(call(gateway_sim.url, frame))
    decoder = json.JSONDecoder()
    header, end = decoder.raw_decode(reply)
    body, _ = decoder.raw_decode(reply, end)
    assert reply[end] == "{"
    assert header["_requestID"] == "7" and header["Z"] == 0 and header["_code"] == 0
    assert body["TAStatus"]["code"] == 0
    (rec,) = gateway_sim.recorded_frames()
    assert rec.raw == frame
    assert rec.header == {"_intf": "ICPXBF", "_oprn": "GetXBFTXOrd", "_requestID": "7"}
    assert rec.params == {"_json": 1, "date": "20240102"}
    assert rec.error is None and rec.warnings == [] and rec.reply == reply


def test_tls_handshake_with_the_test_ca(gateway_sim_tls, gateway_pki):
    assert gateway_sim_tls.url.startswith("wss://127.0.0.1:")
    frame = '{"_intf":"ICPXBF","_oprn":"GetXBFTXFIL","_requestID":"0"}{}'
    (reply,) = run(call(gateway_sim_tls.url, frame, ssl_context=tls_context(gateway_pki)))
    assert reply.startswith('{"Z":0,"_code":0,"_oprn":"GetXBFTXFIL","_requestID":"0"')


def test_openssl_s_client_verifies_the_server_and_completes_the_handshake(gateway_sim_tls,
                                                                          gateway_pki):
    proc = subprocess.Popen(
        ["openssl", "s_client", "-connect", f"127.0.0.1:{gateway_sim_tls.port}",
         "-CAfile", str(gateway_pki.ca), "-verify_ip", "127.0.0.1", "-verify_return_error",
         "-ign_eof"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        proc.stdin.write(b"GET /TASP/XCPXWS HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         b"Upgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         b"Sec-WebSocket-Version: 13\r\n\r\n")
        proc.stdin.flush()
        assert gateway_sim_tls.wait_for(lambda s: s.connection_count() == 1)
        time.sleep(0.2)
        proc.stdin.write(bytes([0x88, 0x80, 0, 0, 0, 0]))  # empty masked close frame
        proc.stdin.close()
        out = proc.stdout.read()
        proc.wait(timeout=10)
    finally:
        proc.kill()
        proc.wait()
    text = out.decode("latin-1")
    assert "Verify return code: 0 (ok)" in text, text
    assert "HTTP/1.1 101 Switching Protocols" in text
    assert "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=" in text  # the RFC's example


def test_openssl_s_client_refuses_the_untrusted_ca(start_gateway_sim, gateway_pki):
    sim = start_gateway_sim(tls=True, scenarios={"tls_cert": {"which": "untrusted"}})
    out = subprocess.run(
        ["openssl", "s_client", "-connect", f"127.0.0.1:{sim.port}", "-CAfile",
         str(gateway_pki.ca), "-verify_return_error", "-brief"],
        input=b"", capture_output=True, timeout=10)
    assert out.returncode != 0
    assert "unable to get local issuer certificate" in out.stderr.decode()
