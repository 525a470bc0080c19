"""The simulator's login handlers seen from a plain WebSocket client."""
import asyncio
import base64
import json

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.serialization import pkcs12
from websockets.asyncio.client import connect

from gateway_sim.control import handle_command


def frame(oprn, rid, params):
    return (json.dumps({"_oprn": oprn, "_requestID": str(rid)}, separators=(",", ":"))
            + json.dumps(params, separators=(",", ":"), sort_keys=True, ensure_ascii=False))


def body_of(reply):
    decoder = json.JSONDecoder()
    _, end = decoder.raw_decode(reply)
    return decoder.raw_decode(reply, end)[0]


def exchange(url, frames):
    async def go():
        async with connect(url, ping_interval=None) as ws:
            out = []
            for text in frames:
                await ws.send(text)
                out.append(body_of(await ws.recv()))
            return out
    return asyncio.run(asyncio.wait_for(go(), 5))


def user(pki, name="user"):
    entry = pki.user(name)
    key, cert, _ = pkcs12.load_key_and_certificates(entry.file.read_bytes(),
                                                    entry.password.encode())
    return entry, key


def phase1(pid, password="secret"):
    return frame("AthMFAAUTHN", 0, {"_clid": "Norla_Py_API,1.0.2", "_json": 1, "auca": 0,
                                    "auin": password, "auno": 0, "clerk": "32800", "domn": 0,
                                    "mode": 0, "ptid": pid})


def phase2(entry, key, *, pid=None, signed=None):
    pid = pid or entry.personal_id
    signature = base64.b64encode(key.sign((signed or pid).encode(), padding.PKCS1v15(),
                                          hashes.SHA1())).decode()
    return frame("AthMFAAUTHN", 1, {"_json": 1, "auca": 100, "auin": pid, "auno": 0,
                                    "auth": signature, "ause": entry.serial, "clerk": "32800",
                                    "domn": 0, "mode": 0, "ptid": pid})


def dma(pid, password="secret"):
    return frame("AthPWDAUTHN", 0, {"_clid": "Norla_Py_API,1.0.2", "_json": 1, "auin": password,
                                    "auno": 0, "clerk": "32801", "ptid": pid})


def trading(rows):
    return [r["ptid"] for r in rows
            if r["mode"] != 10000 and r["domn"] == 1 and r.get("chst_25") == 0]


def test_certificate_login_answers_both_steps_with_notice_and_rows(gateway_sim, gateway_pki):
    entry, key = user(gateway_pki)
    gateway_sim.set_login(notice={"auec": "密碼即將到期", "auea": "請儘速變更"})
    first, second = exchange(gateway_sim.url, [phase1(entry.personal_id), phase2(entry, key)])
    assert first["TAStatus"]["code"] == 0
    assert first["XPSAUTHN"] == {"ptid": entry.personal_id, "ausq": 1, "auec": "密碼即將到期",
                                 "auea": "請儘速變更"}
    assert "XPPPARTYS" not in first
    assert second["TAStatus"]["code"] == 0
    assert "auec" not in second["XPSAUTHN"]
    rows = second["XPPPARTYS"]["XPPPARTYS"]
    assert trading(rows) == ["9801234", "9802222"] and len(rows) == 4
    assert gateway_sim.recorded_frames()[1].reply is not None


@pytest.mark.parametrize("case", ["wrong password", "no step 1", "other id in step 1",
                                  "bad signature", "other person's certificate"])
def test_certificate_login_refusals(start_gateway_sim, gateway_pki, case):
    sim = start_gateway_sim(users={"A123456789": "secret", "B987654321": "secret"})
    entry, key = user(gateway_pki)
    other, other_key = user(gateway_pki, "user_other_id")
    frames, cause = {
        "wrong password": ([phase1(entry.personal_id, "nope")], "登入失敗，身分證字號或密碼錯誤"),
        "no step 1": ([phase2(entry, key)], "no password step"),
        "other id in step 1": ([phase1("B987654321"), phase2(entry, key)], "no password step"),
        "bad signature": ([phase1(entry.personal_id), phase2(entry, key, signed="x")],
                          "certificate signature check failed"),
        "other person's certificate": ([phase1(entry.personal_id),
                                        phase2(other, other_key, pid=entry.personal_id)],
                                       "certificate does not belong"),
    }[case]
    last = exchange(sim.url, frames)[-1]
    assert last["TAStatus"]["code"] != 0
    assert last["TAStatus"]["cause"].startswith(cause)


def test_staged_failures_and_bodies(gateway_sim, gateway_pki):
    entry, key = user(gateway_pki)
    gateway_sim.set_login(fail={"phase2": "系統忙碌"}, bodies={"phase1": {"odd": 1}})
    first, second = exchange(gateway_sim.url, [phase1(entry.personal_id), phase2(entry, key)])
    assert first == {"odd": 1}
    assert second["TAStatus"]["cause"] == "系統忙碌"
    with pytest.raises(ValueError):
        gateway_sim.set_login(fail={"phase3": "x"})
    assert gateway_sim.reset_login()["fail"] == {}


def test_dma_login_names_the_caller_address(gateway_sim):
    gateway_sim.set_login(notice={"auec": "請變更密碼"})
    (body,) = exchange(gateway_sim.url, [dma("A123456789")])
    auth = body["XPSAUTHN"]
    assert auth["lmor"].endswith("//127.0.0.1") and auth["auec"] == "請變更密碼"
    assert "auea" not in auth
    rows = body["XPPPARTYS"]["XPPPARTYS"]
    mine = [r["ptid"] for r in rows if r["ptid"] in trading(rows) and r["chmm_21"] == "127.0.0.1"]
    assert mine == ["9801234"]


def test_dma_login_settings_over_the_control_channel(gateway_sim):
    handle_command(gateway_sim, {"cmd": "set_login", "settings": {
        "lmor": "no address", "rows": [], "users": {"A123456789": "secret"}}})
    ok, refused = exchange(gateway_sim.url, [dma("A123456789"), dma("A123456789", "bad")])
    assert ok["XPSAUTHN"]["lmor"] == "no address" and ok["XPPPARTYS"] == {"XPPPARTYS": []}
    assert refused["TAStatus"]["code"] != 0
    handle_command(gateway_sim, {"cmd": "set_login", "settings": {"lmor": None}})
    (body,) = exchange(gateway_sim.url, [dma("A123456789", "secret")])
    assert "lmor" not in body["XPSAUTHN"]
