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
        out, _ = proc.communicate(timeout=10)  # stdin closed first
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


# --- handshake scenarios ------------------------------------------------------------------------

def raw_handshake(port, path="/TASP/XCPXWS", *, context=None, timeout=3.0):
    """Sends one handshake request and returns (status code, headers dict) of the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as tcp:
        sock = context.wrap_socket(tcp, server_hostname="127.0.0.1") if context else tcp
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n".encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
    head = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    headers = dict(line.split(": ", 1) for line in head[1:])
    return int(head[0].split()[1]), headers


@pytest.mark.parametrize("options, status, location", [
    ({}, 302, "ws://127.0.0.1:{ws}/TASP/XCPXWS?hop=1"),
    ({"status": 301, "location": "relative"}, 301, "/TASP/XCPXWS?hop=1"),
    ({"status": 307, "location": "none"}, 307, None),
    ({"location": "loop"}, 302, "ws://127.0.0.1:{ws}/TASP/XCPXWS"),
    ({"location": "custom", "value": "WSS://elsewhere/x"}, 302, "WSS://elsewhere/x"),
])
def test_redirect_answers(start_gateway_sim, options, status, location):
    sim = start_gateway_sim(scenarios={"redirect": options})
    got_status, headers = raw_handshake(sim.port)
    assert got_status == status
    expected = location.format(ws=sim.port) if location else None
    assert headers.get("Location") == expected


def test_redirect_chain_is_followed_to_the_websocket(start_gateway_sim):
    sim = start_gateway_sim(scenarios={"redirect": {"hops": 2}})
    run(call(sim.url, '{"_oprn":"XCPRecover","_requestID":"0"}{}'))
    paths = [(h["path"], h["answer"]) for h in sim.snapshot()["handshakes"]]
    assert paths == [("/TASP/XCPXWS", 302), ("/TASP/XCPXWS?hop=1", 302),
                     ("/TASP/XCPXWS?hop=2", 101)]


def test_redirect_from_wss_to_the_plain_companion(start_gateway_sim, gateway_pki):
    sim = start_gateway_sim(tls=True, scenarios={"redirect": {"location": "to_ws"}})
    status, headers = raw_handshake(sim.port, context=tls_context(gateway_pki))
    assert status == 302
    assert headers["Location"] == f"ws://127.0.0.1:{sim.ports['ws']}/TASP/XCPXWS?hop=1"
    assert raw_handshake(sim.ports["ws"], "/TASP/XCPXWS?hop=1")[0] == 101


def test_non_101_answers(start_gateway_sim):
    sim = start_gateway_sim(scenarios={"http_status": {"status": 404}})
    assert raw_handshake(sim.port)[0] == 404
    with pytest.raises(InvalidStatus):
        run(call(sim.url, "{}{}"))
    sim.clear_scenario()
    assert raw_handshake(sim.port, "/elsewhere")[0] == 404  # only the gateway path is served
    sim.set_scenario("http_raw", data="HTTP/1.1 101 Switching Protocols\r\n\r\n")
    assert raw_handshake(sim.port)[0] == 101


def test_accepts_tcp_but_never_answers_the_handshake(start_gateway_sim):
    sim = start_gateway_sim(scenarios={"no_handshake": {}})
    with pytest.raises(socket.timeout):
        raw_handshake(sim.port, timeout=0.3)


# --- connection scenarios -------------------------------------------------------------------

def test_stop_reading_leaves_pings_unanswered(gateway_sim):
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            await asyncio.wait_for(await ws.ping(), 2)  # answered while reading
            assert gateway_sim.stop_reading() == 1
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(await ws.ping(), 0.3)
            await ws.send('{"_oprn":"XCPRecover","_requestID":"0"}{}')
            await asyncio.sleep(0.1)
            assert gateway_sim.recorded_frames() == []
            gateway_sim.resume_reading()
            await asyncio.wait_for(ws.recv(), 2)  # the held frame is read and answered
    run(scenario())


@pytest.mark.parametrize("code", [1000, None])
def test_close_from_the_server(gateway_sim, code):
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            gateway_sim.wait_for(lambda s: s.connection_count() == 1)
            gateway_sim.close_connections(code, "bye" if code else "")
            with pytest.raises(ConnectionClosed) as closed:
                await ws.recv()
            return closed.value
    closed = run(scenario())
    assert closed.rcvd.code == (code or 1005)  # 1005: a close frame without status code
    assert gateway_sim.wait_for(lambda s: s.connection_count() == 0)


def test_close_after_frames_and_drop(start_gateway_sim):
    sim = start_gateway_sim(scenarios={"close_after": {"frames": 1, "code": 1001}})

    async def scenario(url):
        async with connect(url, ping_interval=None) as ws:
            await ws.send('{"_oprn":"XCPRecover","_requestID":"0"}{}')
            await ws.recv()  # the reply comes before the close
            with pytest.raises(ConnectionClosed) as closed:
                await ws.recv()
            return closed.value
    assert run(scenario(sim.url)).rcvd.code == 1001
    sim.clear_scenario()
    sim.set_scenario("drop_after", frames=1)
    assert run(scenario(sim.url)).rcvd is None  # reset: no close frame


def test_binary_frames_and_malformed_frames_from_the_server(gateway_sim):
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            gateway_sim.wait_for(lambda s: s.connection_count() == 1)
            gateway_sim.send_binary(b'{"_c":"p"}\xff\xfe')
            gateway_sim.send_text("{not json")
            gateway_sim.set_scenario("binary_replies")
            await ws.send('{"_oprn":"XCPRecover","_requestID":"3"}{}')
            return [await ws.recv() for _ in range(3)]
    binary, malformed, reply = run(scenario())
    assert binary == b'{"_c":"p"}\xff\xfe'
    assert malformed == "{not json"
    assert isinstance(reply, bytes) and b'"_requestID":"3"' in reply


def test_pushes_carry_notify_and_system_headers(gateway_sim):
    kinds = ["order", "order_change", "fill", "calendar", "other", "system"]

    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            gateway_sim.wait_for(lambda s: s.connection_count() == 1)
            for kind in kinds:
                assert gateway_sim.push(kind, {"_oxtp": 0}) == 1
            gateway_sim.push("order", {}, topic="A.B.XBFTXORD")
            return [await ws.recv() for _ in range(len(kinds) + 1)]
    texts = run(scenario())
    headers = [json.JSONDecoder().raw_decode(t)[0] for t in texts]
    topics = [h["_t"].rsplit(".", 1)[-1] for h in headers[:5]]
    assert topics == ["XBFTXORD", "XBFTXORD", "XBFTXFIL", "NGCCALND", "XBFTXOTH"]
    assert all(set(h) == {"_c", "_t", "U"} for h in headers[:5])
    assert set(headers[5]) == {"_c", "_t", "Z", "_code", "_mesg", "_time"}
    assert headers[6]["_t"] == "A.B.XBFTXORD"


def test_delayed_replies_and_replies_for_unknown_ids(start_gateway_sim):
    sim = start_gateway_sim(scenarios={"delay": {"seconds": 0.3}, "unknown_id_replies": {}})

    async def scenario():
        async with connect(sim.url, ping_interval=None) as ws:
            start = time.monotonic()
            await ws.send('{"_oprn":"XCPRecover","_requestID":"5"}{}')
            texts = [await ws.recv() for _ in range(2)]
            return time.monotonic() - start, texts
    elapsed, (stray, reply) = run(scenario())
    assert elapsed >= 0.3
    assert json.JSONDecoder().raw_decode(stray)[0]["_requestID"] != "5"
    assert json.JSONDecoder().raw_decode(reply)[0]["_requestID"] == "5"


@pytest.mark.parametrize("text, error", [
    ("not json", "header is not JSON"),
    ('{"_oprn":"XCPRecover","_requestID":"0"}', "no body after the header"),
    ('{"_oprn":"XCPRecover","_requestID":0}{}', "header _requestID is not a JSON string"),
    ('["_oprn"]{}', "header is not a JSON object"),
])
def test_malformed_client_frames_are_protocol_errors_without_reply(gateway_sim, text, error):
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            await ws.send(text)
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(ws.recv(), 0.2)
    run(scenario())
    (rec,) = gateway_sim.recorded_frames()
    assert rec.error.startswith(error) and rec.reply is None
    assert gateway_sim.snapshot()["protocol_errors"][0]["raw"] == text


def test_deviations_from_the_canonical_frame_are_warnings(gateway_sim):
    frame = '{"_oprn":"SetXBFTXOrd","_requestID":"01"} {"b":1,"a":2}'
    run(call(gateway_sim.url, frame))
    (rec,) = gateway_sim.recorded_frames()
    assert rec.error is None and rec.reply is not None
    assert rec.warnings == [
        "_requestID is not a decimal number without leading zeros",
        "_intf should be 'ICPXBF' for SetXBFTXOrd, got None",
        "header and parameters are not written back to back",
        "frame is not compact JSON with sorted keys",
    ]


# --- signatures -------------------------------------------------------------------------------

def load_user(pki, name="user"):
    from cryptography.hazmat.primitives.serialization import pkcs12
    entry = pki.user(name)
    key, cert, _ = pkcs12.load_key_and_certificates(entry.file.read_bytes(),
                                                    entry.password.encode())
    return key, cert


def sign(key, text):
    import base64
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding
    return base64.b64encode(key.sign(text.encode(), padding.PKCS1v15(), hashes.SHA1())).decode()


def signed_params(key, serial, params):
    keys = sorted(params)
    text = ",".join(v if isinstance(v, str) else json.dumps(v, separators=(",", ":"))
                    for v in (params[k] for k in keys))
    return {**params, "_sigf": ",".join(keys), "_sign": sign(key, text), "_sigs": serial}


ORDER = {"_json": 1, "_oxtp": "0", "clerk": "32800", "comp": "6460", "domn": "1", "lino": "0",
         "losh": "1", "sbdm": "0", "sett": "1234567", "symb": "2330", "txcn": "0", "txpr": None,
         "txpt": "10", "txsh": 1000, "txtr": "0"}


def order_frame(rid, params):
    return (f'{{"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"{rid}"}}'
            + json.dumps(params, separators=(",", ":"), sort_keys=True))


def body_of(reply):
    decoder = json.JSONDecoder()
    _, end = decoder.raw_decode(reply)
    return decoder.raw_decode(reply, end)[0]


@pytest.mark.parametrize("name", ["user", "user_legacy", "user_serial_leading_zero"])
def test_signed_order_verifies_and_tampering_fails(gateway_sim, gateway_pki, name):
    gateway_sim.set_orders(pushes=False)  # one message per request: the replies
    key, cert = load_user(gateway_pki, name)
    serial = gateway_pki.user(name).serial
    good = signed_params(key, serial, ORDER)
    tampered = dict(good, txsh=2)  # changed after signing
    wrong_serial = dict(good, _sigs="99")
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            out = []
            for rid, params in enumerate([good, tampered, wrong_serial]):
                await ws.send(order_frame(rid, params))
                out.append(body_of(await ws.recv()))
            return out
    ok, bad, unknown = run(scenario())
    assert ok["TAStatus"]["code"] == 0
    assert bad["TAStatus"]["code"] != 0
    assert bad["TAStatus"]["cause"] == "signature check failed: _sign does not verify"
    assert unknown["TAStatus"]["cause"].startswith("signature check failed: no known cert")
    sigs = [f.signature for f in gateway_sim.recorded_frames()]
    assert sigs[0] == {"ok": True, "reason": "verified", "serial": serial}
    assert [s["ok"] for s in sigs] == [True, False, False]
    assert len(gateway_sim.snapshot()["signature_failures"]) == 2


def test_certificate_login_binds_the_certificate_to_the_connection(gateway_sim, gateway_pki):
    gateway_sim.set_orders(pushes=False)  # one message per request: the replies
    key, _ = load_user(gateway_pki, "user")
    other_key, _ = load_user(gateway_pki, "user_legacy")
    entry = gateway_pki.user("user")
    phase2 = {"_json": 1, "auca": 100, "auin": entry.personal_id, "auno": 0,
              "auth": sign(key, entry.personal_id), "ause": entry.serial, "clerk": "32800",
              "domn": 0, "mode": 0, "ptid": entry.personal_id}
    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            out = []
            phase1 = {"_json": 1, "auca": 0, "auin": "pw", "auno": 0, "ptid": entry.personal_id}
            await ws.send('{"_oprn":"AthMFAAUTHN","_requestID":"9"}'
                          + json.dumps(phase1, separators=(",", ":"), sort_keys=True))
            await ws.recv()
            frames = [
                '{"_oprn":"AthMFAAUTHN","_requestID":"0"}'
                + json.dumps(phase2, separators=(",", ":"), sort_keys=True),
                # Signed by another known certificate: refused after the login.
                order_frame(1, signed_params(other_key, gateway_pki.user("user_legacy").serial,
                                             ORDER)),
                order_frame(2, ORDER),  # unsigned after a certificate login
                order_frame(3, signed_params(key, entry.serial, ORDER)),
            ]
            for text in frames:
                await ws.send(text)
                out.append(body_of(await ws.recv())["TAStatus"])
            return out
    login, other, unsigned, good = run(scenario())
    assert login["code"] == 0 and good["code"] == 0
    assert other["cause"].startswith("signature check failed: _sigs")
    assert unsigned["cause"] == "signature check failed: missing _sigf,_sign,_sigs"


def test_unsigned_order_without_certificate_login_is_accepted(gateway_sim):
    (reply,) = run(call(gateway_sim.url, order_frame(0, ORDER)))
    assert body_of(reply)["TAStatus"]["code"] == 0
    assert gateway_sim.recorded_frames()[0].signature is None


# --- PKI and command line -----------------------------------------------------------------

def test_pki_manifest_matches_the_pkcs12_files(gateway_pki):
    from cryptography.x509.oid import NameOID
    expected = {"user": ("1", "01"), "user_legacy": ("9223372036854775807", "7fffffffffffffff"),
                "user_serial_leading_zero": ("72057594037927935", "00ffffffffffffff")}
    for name, (serial, octets) in expected.items():
        entry = gateway_pki.user(name)
        assert (entry.serial, entry.serial_octets) == (serial, octets)
        _, cert = load_user(gateway_pki, name)
        assert str(cert.serial_number) == serial
        assert cert.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value == "A123456789"
    info = subprocess.run(["openssl", "pkcs12", "-info", "-noout", "-legacy", "-in",
                           str(gateway_pki.user("user_legacy").file), "-passin", "env:P"],
                          env=dict(os.environ, P=gateway_pki.user("user_legacy").password),
                          capture_output=True, text=True, check=True, timeout=60).stderr
    assert "pbeWithSHA1And40BitRC2-CBC" in info and "3-KeyTripleDES" in info


def test_command_line_with_url_file_control_channel_and_sigterm(tmp_path, gateway_pki):
    url_file = tmp_path / "url"
    proc = subprocess.Popen(
        [sys.executable, "-m", "gateway_sim", "--tls", "--pki-dir", str(gateway_pki.directory),
         "--url-file", str(url_file), "--scenario", "delay:seconds=0.01"],
        env=dict(os.environ, PYTHONPATH=str(TESTS_DIR)), stdout=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 10
        while not url_file.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        url = url_file.read_text().strip()
        assert url.startswith("wss://127.0.0.1:") and url.endswith("/TASP/XCPXWS")
        control = json.loads((tmp_path / "url.control").read_text())

        with socket.create_connection(("127.0.0.1", control["port"]), timeout=5) as s:
            f = s.makefile("rw")

            def command(**request):
                f.write(json.dumps(dict(request, token=control["token"])) + "\n")
                f.flush()
                return json.loads(f.readline())

            assert command(cmd="info")["result"]["scenarios"] == {
                "delay": {"seconds": 0.01, "oprn": None}}

            async def client():
                async with connect(url, ssl=tls_context(gateway_pki), ping_interval=None) as ws:
                    assert command(cmd="wait_connections", count=1)["result"] == 1
                    assert command(cmd="push", kind="fill", body={"x": 1})["result"] == 1
                    await ws.send('{"_oprn":"XCPRecover","_requestID":"0"}{}')
                    return [await ws.recv() for _ in range(2)]
            push, _ = run(client())
            assert push == '{"U":"1","_c":"p","_t":"TW.ICPXBF.XBFTXFIL"}{"x":1}'
            frames = command(cmd="wait_frames", count=1)["result"]
            assert frames[0]["header"] == {"_oprn": "XCPRecover", "_requestID": "0"}
            assert command(cmd="nope")["ok"] is False
            f.write(json.dumps({"cmd": "info", "token": "wrong"}) + "\n")
            f.flush()
            assert "token" in json.loads(f.readline())["error"]
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=5) == 0
        assert not url_file.exists()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_fixed_replies_handlers_and_broken_handlers(gateway_sim):
    from gateway_sim import Reply
    gateway_sim.set_reply("GetXBFTXFIL", {"TAStatus": {"code": 0, "count": 1}, "n": 1}, once=True)
    gateway_sim.set_handler("GetXBFTXOrd", lambda ctx: Reply(ctx.fail("no data"),
                                                             header={"_mesg": "m"}))
    gateway_sim.set_handler("RepXBBASLDR", lambda ctx: 1 / 0)
    frames = ['{"_intf":"ICPXBF","_oprn":"GetXBFTXFIL","_requestID":"0"}{}',
              '{"_intf":"ICPXBF","_oprn":"GetXBFTXFIL","_requestID":"1"}{}',
              '{"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"2"}{}',
              '{"_intf":"ICPXBB","_oprn":"RepXBBASLDR","_requestID":"3"}{}',
              '{"_oprn":"NoSuchCall","_requestID":"4"}{}']

    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None) as ws:
            out = []
            for text in frames:
                await ws.send(text)
                out.append(await ws.recv())
            return out
    fixed, generic, failing, broken, unknown = run(scenario())
    assert body_of(fixed)["n"] == 1 and "n" not in body_of(generic)
    assert json.JSONDecoder().raw_decode(failing)[0]["_mesg"] == "m"
    assert body_of(failing)["TAStatus"]["cause"] == "no data"
    assert body_of(broken)["TAStatus"]["cause"].startswith("handler failed: ZeroDivisionError")
    assert body_of(unknown)["TAStatus"]["cause"] == "unknown function code NoSuchCall"
    assert gateway_sim.snapshot()["protocol_errors"][0]["kind"] == "handler"


def test_benchmark_mode_fixed_replies_and_push_streams(gateway_sim):
    body = {"TAStatus": {"code": 0}, "XBFTXORD": {"txse": "1"}}
    gateway_sim.set_fast_replies({"SetXBFTXOrd": body})
    order = '{"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"41"}{"x":1}'
    query = '{"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"42"}{"x":1}'
    # Pushes of every frame length class: short, 16-bit and 64-bit lengths.
    sizes = {"s": "", "m": "m" * 300, "l": "l" * 70000}

    async def scenario():
        async with connect(gateway_sim.url, ping_interval=None, max_size=None) as ws:
            await ws.send(order)
            fast = await ws.recv()
            await ws.send(query)
            strict = await ws.recv()
            streams = []
            for pad in sizes.values():
                push = {"_oxtp": 0, "txse": "{seq}", "pad": pad}
                sent, texts = await asyncio.gather(
                    asyncio.to_thread(gateway_sim.push_stream, "order", push, 300,
                                      0.0001 if pad == "" else 0),
                    receive(ws, 300))
                streams.append((sent, texts))
            return fast, strict, streams

    async def receive(ws, count):
        return [await ws.recv() for _ in range(count)]

    fast, strict, streams = run(scenario(), timeout=30)
    decoder = json.JSONDecoder()
    header, end = decoder.raw_decode(fast)
    assert header["_requestID"] == "41" and header["_oprn"] == "SetXBFTXOrd"
    assert decoder.raw_decode(fast, end)[0] == body
    # Only the strict path records: the fast reply left nothing behind.
    assert [f.header["_requestID"] for f in gateway_sim.recorded_frames()] == ["42"]
    assert decoder.raw_decode(strict)[0]["_requestID"] == "42"
    for (stream, texts), pad in zip(streams, sizes.values()):
        assert stream["sent"] == 300 and stream["connections"] == 1
        assert len(stream["times"]) == (300 if pad == "" else 0)
        assert stream["times"] == sorted(stream["times"])
        for i, text in enumerate(texts):
            push_header, end = decoder.raw_decode(text)
            assert push_header["_t"].endswith("XBFTXORD")
            assert decoder.raw_decode(text, end)[0] == {"_oxtp": 0, "txse": f"{i:09d}", "pad": pad}
    gateway_sim.set_fast_replies(None)
