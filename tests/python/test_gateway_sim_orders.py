"""The simulator's order book seen from a plain WebSocket client: replies, pushes and refusals."""
import asyncio
import json

import pytest
from websockets.asyncio.client import connect

from gateway_sim.control import handle_command

ACCOUNT = {"_json": 1, "clerk": "32800", "comp": "6460", "domn": "1", "sbdm": "0",
           "sett": "1234567"}
LIMIT_BUY = {"_oxtp": "0", "lino": "0", "losh": "1", "symb": "2330", "txcn": "0",
             "txpr": "580.5", "txpt": "0", "txsh": 2000, "txtr": "0"}


def frame(oprn, rid, params):
    return (json.dumps({"_intf": "ICPXBF", "_oprn": oprn, "_requestID": str(rid)},
                       separators=(",", ":"))
            + json.dumps(params, separators=(",", ":"), sort_keys=True, ensure_ascii=False))


def split(text):
    decoder = json.JSONDecoder()
    header, end = decoder.raw_decode(text)
    return header, decoder.raw_decode(text, end)[0]


class Session:
    """One connection: each call returns (reply body, pushes that followed it)."""

    def __init__(self, ws):
        self.ws = ws
        self.rid = 0

    async def call(self, oprn, params, pushes=0):
        self.rid += 1
        await self.ws.send(frame(oprn, self.rid, {**ACCOUNT, **params}))
        _, body = split(await self.ws.recv())
        got = []
        for _ in range(pushes):
            header, push = split(await asyncio.wait_for(self.ws.recv(), 2))
            got.append((header["_t"].rsplit(".", 1)[1], push))
        return body, got


def run(sim, scenario):
    async def main():
        async with connect(sim.url, ping_interval=None) as ws:
            return await scenario(Session(ws))
    return asyncio.run(asyncio.wait_for(main(), 10))


def test_place_fill_change_and_cancel(gateway_sim):
    gateway_sim.set_orders(fill="partial")

    async def scenario(s):
        placed, pushes = await s.call("SetXBFTXOrd", dict(LIMIT_BUY, clor="備註abc"), 2)
        order = placed["XBFTXORD"]
        assert placed["TAStatus"]["code"] == 0
        assert (order["_oxtp"], order["txse"], order["comm"]) == (0, "00000001", "A0001")
        assert (order["comp"], order["sett"], order["domn"], order["lino"], order["sess"]) == (
            6460, "1234567", 1, 0, 0)
        assert (order["txpr"], order["txsh"], order["txvs"], order["clor"]) == (
            580.5, 2000, 2000, "備註abc")
        (kind, report), (fill_kind, fill) = pushes
        assert (kind, report["_oxtp"], report["comm"]) == ("XBFTXORD", 0, "A0001")
        assert fill_kind == "XBFTXFIL"
        assert (fill["comm"], fill["agsh"], fill["fxpr"], fill["clor"]) == (
            "A0001", 1000, 580.5, "備註abc")
        keys = {"txse": "00000001", "comm": "A0001", "date": order["date"], "asty": "1",
                "symb": "2330"}
        repriced, (change,) = await s.call("SetXBFTXOrd", dict(keys, _oxtp="15", ttra="581"), 1)
        assert (repriced["XBFTXORD"]["txvp"], repriced["XBFTXORD"]["ttor"]) == (581.0, 580.5)
        assert change == ("XBFTXORD", repriced["XBFTXORD"])
        assert change[1]["_oxtp"] == 15
        too_many, _ = await s.call("SetXBFTXOrd", dict(keys, _oxtp="20", ttva=1000))
        assert too_many["TAStatus"]["cause"] == "ttva must be below the open quantity 1000"
        cancelled, (change,) = await s.call("SetXBFTXOrd", dict(keys, _oxtp="30"), 1)
        assert cancelled["XBFTXORD"]["txst"] == 30 and change[1]["_oxtp"] == 30
        again, _ = await s.call("SetXBFTXOrd", dict(keys, _oxtp="30"))
        assert again["TAStatus"]["cause"] == "order already cancelled"
        assert "XBFTXORD" not in again
    run(gateway_sim, scenario)
    (order,) = gateway_sim.orders.snapshot()["orders"]
    assert (order["txex"], order["txem"], order["txst"], order["ttov"]) == (1000, 580500, 30, 1000)


@pytest.mark.parametrize("change, cause", [
    ({"clor": "12345678901"}, "clor longer than 10 bytes"),
    ({"clor": "一二三四"}, "clor longer than 10 bytes"),  # 12 bytes
    ({"symb": "9999"}, "查無此股票"),
    ({"txsh": "2000"}, "txsh is not an integer"),
    ({"losh": 1}, "losh is not a text"),
    ({"txpt": "7"}, "unknown code txpt=7"),
    ({"txpr": None}, None),  # a market-style order without a price is accepted
])
def test_new_order_refusals(gateway_sim, change, cause):
    gateway_sim.set_orders(refuse={"9999": "查無此股票"})

    async def scenario(s):
        body, _ = await s.call("SetXBFTXOrd", {**LIMIT_BUY, **change})
        return body
    body = run(gateway_sim, scenario)
    if cause is None:
        assert body["TAStatus"]["code"] == 0 and "txpr" not in body["XBFTXORD"]
    else:
        assert body["TAStatus"]["cause"] == cause and "XBFTXORD" not in body


def test_batches_place_list_detail_change_and_fail(gateway_sim):
    gateway_sim.set_orders(fill="full", refuse={"9999": "查無此股票"})
    batch = {"_oxtp": "10"}
    for i, symbol in enumerate(["2330", "9999", "2317"], 1):
        batch.update({f"{k}{i}": v for k, v in LIMIT_BUY.items() if k != "_oxtp"})
        batch[f"symb{i}"], batch[f"sess{i}"] = symbol, "0"
    fixed = {"domn": "1", "sbdm": "0", "lino": "0", "sess": "0"}

    async def scenario(s):
        placed, pushes = await s.call("BatXBFTXOrd", batch, 4)
        rows = placed["XBFTXORDS"]["XBFTXORDS"]
        assert [r["txst"] for r in rows] == [10, 90, 10]
        assert rows[1]["txec"] == "查無此股票"
        assert [k for k, _ in pushes] == ["XBFTXORD", "XBFTXFIL"] * 2
        date = rows[0]["date"]
        listed, _ = await s.call("BatXBFTXOrd", {"_oxtp": "120", "date": date})
        (row,) = listed["XBFTXORDS"]["XBFTXORDS"]
        assert row == {"_oxtp": 10, "date": date, "comp": 6460, "sett": "1234567",
                       "txse": "B0000001"}
        detail, _ = await s.call("BatXBFTXOrd", {"_oxtp": "100", "date": date,
                                                  "txse": "B0000001"})
        assert [(r["symb"], r["txst"]) for r in detail["XBFTXORDS"]["XBFTXORDS"]] == [
            ("2330", 50), ("2317", 50)]  # filled after the reply
        gateway_sim.set_orders(fill="none")
        again, _ = await s.call("SetXBFTXOrd", LIMIT_BUY, 1)
        seq = again["XBFTXORD"]["txse"]
        resized, (change,) = await s.call("BatXBFTXOrd", {
            **fixed, "_oxtp": "20", "txse1": seq, "ttva1": 1000, "txse2": "00000001",
            "ttva2": 0}, 1)
        first, second = resized["XBFTXORDS"]["XBFTXORDS"]
        assert first["txvs"] == 1000 and change[1]["_oxtp"] == 20
        assert second["txec"] == "order already filled" and second["txse"] == "00000001"
        cancelled, _ = await s.call("BatXBFTXOrd", {**fixed, "_oxtp": "30", "txse1": seq}, 1)
        assert cancelled["XBFTXORDS"]["XBFTXORDS"][0]["txst"] == 30
        handle_command(gateway_sim, {"cmd": "set_orders",
                                     "settings": {"fail": {"batch_list": "系統忙碌"}}})
        failed, _ = await s.call("BatXBFTXOrd", {"_oxtp": "120", "date": date})
        assert failed["TAStatus"]["cause"] == "系統忙碌" and "XBFTXORDS" not in failed
        assert failed["TASystem"] == {"oprn": "BatXBFTXOrd"}
    run(gateway_sim, scenario)
    snapshot = handle_command(gateway_sim, {"cmd": "orders"})
    assert [b["_oxtp"] for b in snapshot["batches"]] == [10, 20, 30]
    assert handle_command(gateway_sim, {"cmd": "reset_orders"})["fill"] == "none"
    assert gateway_sim.orders.snapshot()["orders"] == []


def test_pushes_can_be_switched_off(gateway_sim):
    gateway_sim.set_orders(pushes=False, fill="full")

    async def scenario(s):
        await s.call("SetXBFTXOrd", LIMIT_BUY)
        with pytest.raises(asyncio.TimeoutError):
            await asyncio.wait_for(s.ws.recv(), 0.3)
    run(gateway_sim, scenario)
