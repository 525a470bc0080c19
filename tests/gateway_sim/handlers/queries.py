"""The order, fill and account queries, answered like the gateway.

Which query a frame asks is read from its function code and, where two queries share one code,
from its data: "GetXBFTXOrd" with "_verb" is the order history, without it today's orders;
"RepXBBASLDR" with "_oxtp" "301" the unrealized gains and losses, else the bank balance;
"RepXBBOPLDR" with "_oxtp" "300" the settlements, else the realized gains and losses.

Orders and fills come from the simulator's order book (``sim.book``, gateway_sim/state.py),
filtered by the request's account block ("comp", "sett") and dates. The account-side queries
answer fixture rows made for the requesting account. Every reply puts its rows where the
gateway does:

| query | body |
|---|---|
| order_results, order_history | {"XBFTXORDS": {"XBFTXORDS": rows}} |
| fills | {"XBFTXFILS": {"XBFTXFILS": rows}} |
| inventories | {"XBFTXACC": {"XBBACCFSS": {"XBBACCFSS": rows}}} |
| bank_remain | {"XBBASLDRS": {"XBBASLDRS": [{"XBBASLDRS": {"XBBASLDRS": rows}}]}} |
| unrealized | {"XBBASLDRS": {"XBBASLDRS": [{"XBBASSETS": {"XBBASSETS": rows}}]}} |
| realized | {"XBBOPACCS": {"XBBOPACCS": [{"XBBOPRNSS": {"XBBOPRNSS": rows}}]}} |
| settlement | {"XBBOPACCS": {"ptid": account, "comp": branch, "XBBOPACCS": rows}} |
| stock_info | {"XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": rows}}]}} |
| maintenance | {"XPXFIAST": {summary keys, "scvd", "ptid", "comp", "XPXFSINSS": {"XPXFSINSS": rows}}} |

What tests can switch, per query name (``GatewaySimulator.set_queries(...)``, control command
``set_queries``; ``reset_queries`` restores the defaults):

| setting | effect |
|---|---|
| ``rows`` | query -> the JSON value placed where the rows go (any value: an object there is a rows value that is not an array) |
| ``shape`` | query -> "full" (default), "absent" (the outer key left out), "null" (the outer key null), "hollow" (the outer key holds {}: nothing at the inner pointer), "rejected" (the body is a JSON text, which no reply wrapper reads) |
| ``fail`` | query -> cause: a failing status block |
| ``bodies`` | query -> the whole body, sent as it stands |
"""
from __future__ import annotations

from . import handler
from .. import frames

QUERIES = ("order_results", "order_history", "fills", "inventories", "bank_remain",
           "unrealized", "realized", "settlement", "stock_info", "maintenance")
SHAPES = ("full", "absent", "null", "hollow", "rejected")
REJECTED_BODY = "not a reply object"


def default_query_settings() -> dict:
    return {"rows": {}, "shape": {}, "fail": {}, "bodies": {}}


def _params(ctx) -> dict:
    return ctx.params if isinstance(ctx.params, dict) else {}


def _account(p: dict) -> tuple[str, int]:
    """The requesting account number and its branch as the replies write it (a number)."""
    account = p.get("sett") if isinstance(p.get("sett"), str) else "9801234"
    branch = p.get("comp")
    try:
        branch_no = int(branch)
    except (TypeError, ValueError):
        branch_no = 6460
    return account, branch_no


# --- fixture rows of the account-side queries ---------------------------------------------------

def inventory_rows(account: str, branch: int) -> list[dict]:
    """A stock position with odd shares and a margin position (whose odd shares are dropped)."""
    odd = {"fsde": 10, "fsdb": 5, "fsdv": 5, "fsdn": 2900, "fsdw": 15, "fsce": 15, "fscb": 0,
           "fscv": 0, "fscn": 0}
    return [
        {"date": frames.gateway_date(), "ptid": account, "comp": branch, "symb": "2330",
         "fsno": 0, "fsda": 2000, "fsdo": 1000, "fsdr": 1000, "fsdm": 580000, "fsdz": 3000,
         "fsca": 3000, "fsco": 0, "fscr": 0, "fscm": 0, **odd},
        {"date": frames.gateway_date(), "ptid": account, "comp": branch, "symb": "2317",
         "fsno": 3, "fsda": 1000, "fsdo": 0, "fsdr": 0, "fsdm": 0, "fsdz": 1000,
         "fsca": 1000, "fsco": 0, "fscr": 0, "fscm": 0, **odd},
    ]


def bank_rows(account: str, branch: int) -> list[dict]:
    """A balance in US dollars first, then the one in New Taiwan dollars."""
    return [
        {"comp": branch, "sett": account, "curr": "USD", "dbor": 3000, "dbpr": 2500},
        {"comp": branch, "sett": account, "curr": "TWD", "dbor": 1500000, "dbpr": 1200000},
    ]


def unrealized_rows(account: str, branch: int) -> list[dict]:
    return [
        {"date": frames.gateway_date(), "sett": account, "comp": branch, "symb": "2330",
         "losh": 1, "astr": 0, "aspr": 550.5, "asvs": 2000, "assh": 3000,
         "jodo30060": 59000, "joco30060": 0},
        {"date": frames.gateway_date(), "sett": account, "comp": branch, "symb": "2603",
         "losh": 1, "astr": 3, "aspr": 120, "asvs": 1000, "assh": 1000,
         "jodo30060": 0, "joco30060": 4500},
    ]


def realized_rows(account: str, branch: int) -> list[dict]:
    """Two buys of 2330 (one summary) and a day-trade sell of 2317 (another summary)."""
    day = frames.gateway_date()
    return [
        {"date": day, "comp": branch, "sett": account, "symb": "2330", "losh": 1, "opsh": 1000,
         "oppr": 10.0, "astr": 0, "XBBOPAST": [{"jodo10060": 100}]},
        {"date": day, "comp": branch, "sett": account, "symb": "2330", "losh": 1, "opsh": 3000,
         "oppr": 20.0, "astr": 0, "XBBOPAST": [{"joco10060": 30}]},
        {"date": day, "comp": branch, "sett": account, "symb": "2317", "losh": 2, "opsh": 2000,
         "oppr": 105.5, "astr": 10, "XBBOPAST": [{"jodo10060": 1200, "joco10060": 0}]},
    ]


def settlement_rows(account: str, branch: int) -> list[dict]:
    """A row with buy amounts in TWD, and one that holds only its date."""
    day = frames.gateway_date()
    return [
        {"date": day, "XBBOPLDRS": {"XBBOPLDRS": [
            {"setd": day, "cror1": 580000, "crtx10": 826, "cror1000": 580826, "crtx20": 0,
             "curr": "TWD"}]}},
        {"date": day},
    ]


def stock_info_rows(account: str, branch: int, symbol: str) -> list[dict]:
    """The day-trade row (kind 1) before the margin and short-selling row (kind 3)."""
    day = frames.gateway_date()
    return [
        {"ggno": 1, "symb": symbol, "ggdd": day, "ggso": 500000, "ggsr": 420000, "gglo": 0,
         "gglr": 0, "ggif": 0},
        {"ggno": 3, "symb": symbol, "ggdd": day, "ggso": 10000, "ggsr": 8000, "gglo": 20000,
         "gglr": 15000, "gglx": 60, "ggsx": 90},
    ]


def maintenance_rows(account: str, branch: int) -> list[dict]:
    return [
        {"symb": "2330", "cixx": "A0001", "txtr": 3, "txsh": 1000, "m2mp": 580, "txpr": 550.0,
         "dbpr": 0, "dbba": 0.0, "crpr": 330000, "m2tp": 175.5, "dbtx": 0.0, "crif": 120.5,
         "dbif": 0.0},
        {"symb": "2603", "cixx": "A0002", "txtr": None, "txsh": 2000},
    ]


# --- the replies ------------------------------------------------------------------------------

def _nest(keys: tuple, rows):
    """{keys[0]: {keys[1]: ... rows}}, where a key "0" stands for a one-element array."""
    value = rows
    for key in reversed(keys):
        value = [value] if key == "0" else {key: value}
    return value


# query -> the keys from the outer key down to the rows (a "0" for the first array element).
ROW_PATHS = {
    "order_results": ("XBFTXORDS", "XBFTXORDS"),
    "order_history": ("XBFTXORDS", "XBFTXORDS"),
    "fills": ("XBFTXFILS", "XBFTXFILS"),
    "inventories": ("XBFTXACC", "XBBACCFSS", "XBBACCFSS"),
    "bank_remain": ("XBBASLDRS", "XBBASLDRS", "0", "XBBASLDRS", "XBBASLDRS"),
    "unrealized": ("XBBASLDRS", "XBBASLDRS", "0", "XBBASSETS", "XBBASSETS"),
    "realized": ("XBBOPACCS", "XBBOPACCS", "0", "XBBOPRNSS", "XBBOPRNSS"),
    "settlement": ("XBBOPACCS", "XBBOPACCS"),
    "stock_info": ("XBIFSINSS", "XBIFSINSS", "0", "XPIGAUGES", "XPIGAUGES"),
    "maintenance": ("XPXFIAST", "XPXFSINSS", "XPXFSINSS"),
}


def _default_rows(query: str, ctx):
    p = _params(ctx)
    account, branch = _account(p)
    book = ctx.sim.book
    branch_text = p.get("comp")
    if query == "order_results":
        return book.orders(branch=branch_text, account=p.get("sett"),
                           date=p.get("date"), date1=p.get("date1"))
    if query == "order_history":
        return book.orders(branch=branch_text, account=p.get("sett"),
                           date=p.get("date"), date1=p.get("date1"))
    if query == "fills":
        return book.fills(branch=branch_text, account=p.get("sett"),
                          date=p.get("date"), date1=p.get("date1"))
    if query == "stock_info":
        symbol = p.get("symb") if isinstance(p.get("symb"), str) else ""
        return stock_info_rows(account, branch, symbol)
    return {
        "inventories": inventory_rows, "bank_remain": bank_rows, "unrealized": unrealized_rows,
        "realized": realized_rows, "settlement": settlement_rows,
        "maintenance": maintenance_rows,
    }[query](account, branch)


def _outer_value(query: str, ctx, rows):
    """The value under the outer key of a full reply."""
    inner = _nest(ROW_PATHS[query][1:], rows)
    account, branch = _account(_params(ctx))
    if query == "settlement":
        return {"ptid": account, "comp": branch, **inner}
    if query == "maintenance":
        return {"scvd": frames.gateway_date(), "ptid": account, "comp": branch,
                "dbor": 500000, "cror": 0, "dbpr": 0, "dbba": 0, "crpr": 330000,
                "scrn": 166.5, **inner}
    return inner


def answer(query: str, ctx):
    """The reply body of ``query`` under the simulator's current query settings."""
    settings = ctx.sim.query_settings()
    if query in settings["bodies"]:
        return settings["bodies"][query]
    if query in settings["fail"]:
        return ctx.fail(settings["fail"][query])
    shape = settings["shape"].get(query, "full")
    if shape == "rejected":
        return REJECTED_BODY
    outer = ROW_PATHS[query][0]
    if shape == "absent":
        return ctx.ok()
    if shape == "null":
        return ctx.ok(**{outer: None})
    if shape == "hollow":
        return ctx.ok(**{outer: {}})
    rows = settings["rows"][query] if query in settings["rows"] else _default_rows(query, ctx)
    count = len(rows) if isinstance(rows, list) else 0
    return ctx.ok(count, **{outer: _outer_value(query, ctx, rows)})


def query_of(oprn: str, params: dict) -> str | None:
    """The query a frame asks, or None for a function code that is not a query."""
    if oprn == "GetXBFTXOrd":
        return "order_history" if "_verb" in params else "order_results"
    if oprn == "RepXBBASLDR":
        return "unrealized" if params.get("_oxtp") == "301" else "bank_remain"
    if oprn == "RepXBBOPLDR":
        return "settlement" if params.get("_oxtp") == "300" else "realized"
    return {"GetXBFTXFIL": "fills", "WktXBFTXAcc": "inventories", "RepXBIFSINS": "stock_info",
            "MTMXPXFIAST": "maintenance"}.get(oprn)


def _answer_frame(ctx):
    return answer(query_of(ctx.oprn, _params(ctx)), ctx)


for _code in ("GetXBFTXOrd", "GetXBFTXFIL", "WktXBFTXAcc", "RepXBBASLDR", "RepXBBOPLDR",
              "RepXBIFSINS", "MTMXPXFIAST"):
    handler(_code)(_answer_frame)
