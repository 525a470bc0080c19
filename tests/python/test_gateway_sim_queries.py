"""The simulator's query handlers: routing by function code and data, the order book, switches."""
import asyncio
import json

import pytest
from websockets.asyncio.client import connect

from gateway_sim.state import fill_row, order_row

ACCOUNT = {"comp": "6460", "sett": "9801234", "domn": "1", "sbdm": "0", "_json": 1}
SERVICE = {"GetXBFTXOrd": "ICPXBF", "GetXBFTXFIL": "ICPXBF", "WktXBFTXAcc": "ICPXBF",
           "RepXBBASLDR": "ICPXBB", "RepXBBOPLDR": "ICPXBB", "RepXBIFSINS": "ICPXBI",
           "MTMXPXFIAST": "XCPRAL"}


def ask(sim, oprn, data=None, account=ACCOUNT):
    """Sends one query frame and returns the reply body."""
    params = {**account, **(data or {})}
    header = {"_intf": SERVICE[oprn], "_oprn": oprn, "_requestID": "1"}
    text = (json.dumps(header, separators=(",", ":"), sort_keys=True)
            + json.dumps(params, separators=(",", ":"), sort_keys=True, ensure_ascii=False))

    async def run():
        async with connect(sim.url, ping_interval=None) as ws:
            await ws.send(text)
            return await ws.recv()

    reply = asyncio.run(asyncio.wait_for(run(), 5))
    decoder = json.JSONDecoder()
    _, end = decoder.raw_decode(reply)
    return decoder.raw_decode(reply, end)[0]


def at(body, *path):
    for key in path:
        body = body[key]
    return body


# (query name, function code, request data, path from the body to the rows)
QUERIES = [
    ("order_results", "GetXBFTXOrd", {"date": "20240102", "_zero": 0}, ("XBFTXORDS", "XBFTXORDS")),
    ("order_history", "GetXBFTXOrd", {"date": "20240102", "_verb": 1, "_zero": 0},
     ("XBFTXORDS", "XBFTXORDS")),
    ("fills", "GetXBFTXFIL", {"date": "20240102", "_zero": 0}, ("XBFTXFILS", "XBFTXFILS")),
    ("inventories", "WktXBFTXAcc", {"lino": "0", "sess": "0", "txcp": "IK1SBB"},
     ("XBFTXACC", "XBBACCFSS", "XBBACCFSS")),
    ("bank_remain", "RepXBBASLDR", {"asac": "0", "txcp": "-"},
     ("XBBASLDRS", "XBBASLDRS", 0, "XBBASLDRS", "XBBASLDRS")),
    ("unrealized", "RepXBBASLDR", {"_oxtp": "301", "asac": "0"},
     ("XBBASLDRS", "XBBASLDRS", 0, "XBBASSETS", "XBBASSETS")),
    ("realized", "RepXBBOPLDR", {"_oxtp": "301", "asac": "0", "peri": "9", "agld": "20240102",
                                 "date": "20240102"},
     ("XBBOPACCS", "XBBOPACCS", 0, "XBBOPRNSS", "XBBOPRNSS")),
    ("settlement", "RepXBBOPLDR", {"_oxtp": "300", "asac": "0", "peri": "0"},
     ("XBBOPACCS", "XBBOPACCS")),
    ("stock_info", "RepXBIFSINS", {"lino": "0", "symb": "2330", "mark": "TAIEX", "_mref": "2"},
     ("XBIFSINSS", "XBIFSINSS", 0, "XPIGAUGES", "XPIGAUGES")),
    ("maintenance", "MTMXPXFIAST", {"mode": "0", "txcp": "1001", "asac": "0", "ptid": "9801234"},
     ("XPXFIAST", "XPXFSINSS", "XPXFSINSS")),
]


@pytest.mark.parametrize("query,oprn,data,path", QUERIES, ids=[q[0] for q in QUERIES])
def test_each_query_puts_the_rows_where_the_gateway_does_and_obeys_its_switches(
        gateway_sim, query, oprn, data, path):
    marker = [{"marker": query}]
    gateway_sim.set_queries(rows={query: marker})
    body = ask(gateway_sim, oprn, data)
    assert body["TAStatus"]["code"] == 0
    assert at(body, *path) == marker

    outer = path[0]
    gateway_sim.set_queries(shape={query: "absent"})
    assert outer not in ask(gateway_sim, oprn, data)
    gateway_sim.set_queries(shape={query: "null"})
    assert ask(gateway_sim, oprn, data)[outer] is None
    gateway_sim.set_queries(shape={query: "hollow"})
    assert ask(gateway_sim, oprn, data)[outer] == {}
    gateway_sim.set_queries(shape={query: "rejected"})
    assert isinstance(ask(gateway_sim, oprn, data), str)
    gateway_sim.set_queries(shape={query: None}, fail={query: "系統忙碌"})
    status = ask(gateway_sim, oprn, data)["TAStatus"]
    assert status["code"] != 0 and status["cause"] == "系統忙碌"
    gateway_sim.set_queries(fail={query: None}, bodies={query: [1, 2]})
    assert ask(gateway_sim, oprn, data) == [1, 2]

    # Switches of one query leave the others alone.
    other = next(q for q in QUERIES if q[0] != query)
    assert ask(gateway_sim, other[1], other[2])["TAStatus"]["code"] == 0
    gateway_sim.reset_queries()
    assert at(ask(gateway_sim, oprn, data), *path) != marker


def test_orders_and_fills_come_from_the_book_for_the_account_and_dates(gateway_sim):
    book = gateway_sim.book
    book.add_order(order_row(comm="A1", date="20240102"))
    book.add_order(order_row(comm="A2", date="20240103"))
    book.add_order(order_row(comm="A3", date="20240102", sett="9802222", comp=6461))
    book.add_fill(fill_row(fxse="F1", date="20240102"))
    book.add_fill(fill_row(fxse="F2", date="20240105"))

    def orders(data, account=ACCOUNT):
        return [r["comm"] for r in at(ask(gateway_sim, "GetXBFTXOrd", data, account),
                                      "XBFTXORDS", "XBFTXORDS")]

    assert orders({"date": "20240102", "_zero": 0}) == ["A1"]
    assert orders({"date": "20240102", "date1": "20240103", "_verb": 1, "_zero": 0}) == ["A1", "A2"]
    assert orders({"date": "20240102", "_zero": 0},
                  {**ACCOUNT, "comp": "6461", "sett": "9802222"}) == ["A3"]
    assert orders({"date": "20240104", "_zero": 0}) == []
    fills = at(ask(gateway_sim, "GetXBFTXFIL", {"date": "20240101", "date1": "20240105"}),
               "XBFTXFILS", "XBFTXFILS")
    assert [f["fxse"] for f in fills] == ["F1", "F2"]
    assert fills[0] == fill_row(fxse="F1", date="20240102")


def test_account_side_fixtures_are_made_for_the_requesting_account(gateway_sim):
    other = {**ACCOUNT, "comp": "6461", "sett": "9802222"}
    body = ask(gateway_sim, "RepXBBOPLDR", {"_oxtp": "300"}, other)
    assert body["XBBOPACCS"]["ptid"] == "9802222" and body["XBBOPACCS"]["comp"] == 6461
    rows = at(ask(gateway_sim, "WktXBFTXAcc", {}, other), "XBFTXACC", "XBBACCFSS", "XBBACCFSS")
    assert {(r["ptid"], r["comp"]) for r in rows} == {("9802222", 6461)}
    gauges = at(ask(gateway_sim, "RepXBIFSINS", {"symb": "0000"}),
                "XBIFSINSS", "XBIFSINSS", 0, "XPIGAUGES", "XPIGAUGES")
    assert [(g["ggno"], g["symb"]) for g in gauges] == [(1, "0000"), (3, "0000")]


def test_unknown_query_settings_are_refused(gateway_sim):
    with pytest.raises(ValueError):
        gateway_sim.set_queries(shape={"no_such_query": "absent"})
    with pytest.raises(ValueError):
        gateway_sim.set_queries(shape={"fills": "sideways"})
    with pytest.raises(ValueError):
        gateway_sim.set_queries(colour={})


def test_control_commands_seed_the_book_and_switch_queries(gateway_sim):
    from gateway_sim.control import handle_command
    added = handle_command(gateway_sim, {"cmd": "add_orders", "rows": [{"comm": "B1", "clor": None}]})
    assert added[0]["comm"] == "B1" and "clor" not in added[0] and added[0]["symb"] == "2330"
    handle_command(gateway_sim, {"cmd": "add_fills", "rows": [{"fxse": "G1"}]})
    book = handle_command(gateway_sim, {"cmd": "book"})
    assert [o["comm"] for o in book["orders"]] == ["B1"] and [f["fxse"] for f in book["fills"]] == ["G1"]
    settings = handle_command(gateway_sim, {"cmd": "set_queries",
                                            "settings": {"shape": {"fills": "null"}}})
    assert settings["shape"] == {"fills": "null"}
    assert handle_command(gateway_sim, {"cmd": "reset_queries"})["shape"] == {}
    assert handle_command(gateway_sim, {"cmd": "clear_book"}) is True
    assert gateway_sim.book.snapshot() == {"orders": [], "fills": []}
