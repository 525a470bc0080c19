"""The Python classes of the core records: attributes, setters, text forms and result conversion.

Records reach Python through the hidden _testing entry points, which decode a JSON text with the
record's own reader and hand the record to the same conversion the SDK methods use.
"""
import gc
import json
import os

import pytest

import _zelvo_qiv as zq
from _zelvo_qiv import BSAction, MarketType, OrderType, PriceType, TimeInForce

t = zq._testing
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def golden(name):
    with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
        return f.read().rstrip("\n")


def record(name, value):
    return t.record_from_json(name, json.dumps(value, ensure_ascii=False))


# --- the classes, one table each: (attribute, kind, docstring), in the class's attribute order.
# Kinds: str, int32, int64, float, bool, an enum class name, "record:<class>", "list:<class>";
# a trailing "?" means the value may be absent (None).

ORDER_RESULT = [
    ("function_type", "int32?", ""), ("date", "str", "日期 v"), ("seq_no", "str", ""),
    ("branch_no", "str", "帳號"), ("account", "str", "帳號"), ("order_no", "str?", "委託書號 v"),
    ("asset_type", "int32?", "資產類別"), ("market", "str?", "市場 v"), ("market_type", "MarketType", "市場"),
    ("stock_no", "str?", "商品代碼 v"), ("buy_sell", "BSAction?", "買賣別  v"), ("price_type", "PriceType?", ""),
    ("price", "float?", "價格 v"), ("quantity", "int64?", ""), ("time_in_force", "TimeInForce?", "條件別 v"),
    ("order_type", "OrderType?", "交易別"), ("is_pre_order", "bool", "是否預約單"), ("status", "int32?", "狀態"),
    ("after_price_type", "PriceType?", "異動後委託價格別"), ("after_price", "float?", "有效價格"),
    ("unit", "int32?", "交易單位"), ("after_qty", "int32?", "有效股數"), ("filled_qty", "int32?", "成交股/口數 v"),
    ("filled_money", "int64?", "成交價金"), ("before_qty", "int32?", "原始有效股數"),
    ("before_price", "float?", "原始有效價格"), ("user_def", "str?", ""), ("last_time", "str", "異動時間"),
    ("error_message", "str?", ""),
]

BATCH_RESULT = [
    ("function_type", "int32", ""), ("date", "str", ""), ("branch_no", "str", "帳號"), ("account", "str", "帳號"),
    ("batch_seq_no", "str", ""),
]

FILLED_DATA = [
    ("date", "str", ""), ("branch_no", "str", ""), ("account", "str", ""), ("order_no", "str", ""),
    ("stock_no", "str", ""), ("buy_sell", "BSAction", ""), ("order_type", "OrderType", ""),
    ("seq_no", "str?", ""), ("user_def", "str?", ""), ("filled_no", "str", ""), ("filled_avg_price", "float", ""),
    ("filled_qty", "int32", ""), ("filled_price", "float", ""), ("filled_time", "str", ""),
]

MODIFY_PRICE = [
    ("txse", "str", "委託單號"), ("order_no", "str", "委託書號"), ("date", "str", "日期"), ("asty", "str", "資產類別"),
    ("price_type", "PriceType", ""), ("stock_no", "str", "商品代碼"), ("new_price", "str?", "異動後有效價格"),
    ("new_price_type", "PriceType?", "價格別異動"),
]

MODIFY_QUANTITY = [
    ("txse", "str", "委託單號"), ("order_no", "str", "委託書號"), ("date", "str", "日期"), ("asty", "str", "資產類別"),
    ("market_type", "MarketType", ""), ("stock_no", "str", "商品代碼"), ("new_quantity", "int64", "異動後有效總量"),
]


def undocumented(*pairs):
    return [(attribute, kind, "") for attribute, kind in pairs]


BANK_REMAIN = undocumented(("branch_no", "str"), ("account", "str"), ("currency", "str"), ("balance", "int64"),
                           ("available_balance", "int64"))
MARGIN_SHORT_QUOTA = undocumented(
    ("stock_no", "str?"), ("date", "str"), ("shortsell_orig_quota", "int64?"), ("shortsell_tradable_quota", "int64?"),
    ("margin_orig_quota", "int64?"), ("margin_tradable_quota", "int64?"), ("margin_ratio", "int32?"),
    ("short_ratio", "int32?"))
DAY_TRADE_STOCK_INFO = undocumented(
    ("stock_no", "str?"), ("date", "str"), ("daytrade_orig_quota", "int64?"), ("daytrade_tradable_quota", "int64?"),
    ("precollect_single", "int64?"), ("precollect_accumulate", "int64?"), ("status", "int32?"))
UNREALIZED_DATA = undocumented(
    ("date", "str"), ("account", "str"), ("branch_no", "str"), ("stock_no", "str"), ("buy_sell", "BSAction"),
    ("order_type", "OrderType"), ("cost_price", "float"), ("tradable_qty", "int64"), ("today_qty", "int64"),
    ("unrealized_profit", "int32"), ("unrealized_loss", "int32"))
REALIZED = undocumented(
    ("date", "str"), ("branch_no", "str"), ("account", "str"), ("stock_no", "str"), ("buy_sell", "BSAction"),
    ("filled_qty", "int32"), ("filled_price", "float"), ("order_type", "OrderType"), ("realized_profit", "int32"),
    ("realized_loss", "int32"))
REALIZED_SUMMARY = undocumented(
    ("start_date", "str"), ("end_date", "str"), ("branch_no", "str"), ("account", "str"), ("stock_no", "str"),
    ("buy_sell", "BSAction"), ("order_type", "OrderType"), ("filled_qty", "int32"), ("filled_avg_price", "float"),
    ("realized_profit_and_loss", "int64"))
QUANTITIES = ["lastday_qty", "buy_qty", "buy_filled_qty", "buy_value", "today_qty", "tradable_qty", "sell_qty",
              "sell_filled_qty", "sell_value"]
INVENTORY = undocumented(("date", "str"), ("account", "str"), ("branch_no", "str"), ("stock_no", "str"),
                         ("order_type", "OrderType"), *[(q, "int32") for q in QUANTITIES],
                         ("odd", "record:InventoryOdd"))
INVENTORY_ODD = undocumented(*[(q, "int32") for q in QUANTITIES])
MAINTENANCE_DATA = undocumented(
    ("date", "str"), ("branch_no", "str"), ("account", "str"), ("maintenance_summary", "record:MaintenanceSummary"),
    ("maintenance_detail", "list:MaintenanceDetail"))
MAINTENANCE_SUMMARY = undocumented(
    ("margin_value", "int64"), ("shortsell_value", "int64"), ("shortsell_margin", "int64?"), ("collateral", "int64?"),
    ("margin_loan_amt", "int64"), ("maintenance_ratio", "float"))
MAINTENANCE_DETAIL = undocumented(
    ("stock_no", "str"), ("order_no", "str"), ("order_type", "OrderType?"), ("quantity", "int64?"),
    ("price", "float?"), ("cost_price", "float?"), ("shortsell_margin", "int64?"), ("collateral", "float?"),
    ("margin_loan_amt", "int64?"), ("maintenance_ratio", "float?"), ("collateral_interest", "float?"),
    ("margin_interest", "float?"), ("shortsell_interest", "float?"))
SETTLEMENT_DATA = undocumented(("account", "record:Account"), ("details", "list:Settlement?"))
SETTLEMENT = undocumented(("date", "str"), ("settlement_date", "str?"),
                          *[(f"{side}_{what}", "int64?") for side in ("buy", "sell")
                            for what in ("value", "fee", "settlement", "tax")],
                          ("total_bs_value", "int64?"), ("total_fee", "int64?"), ("total_tax", "int64?"),
                          ("total_settlement_amount", "int64?"), ("currency", "str?"))
ACCOUNT_RES = undocumented(("branch_no", "str"), ("account", "str"))

ORDER_RESULT_FULL = {
    "_oxtp": 0, "domn": 1, "date": "20240115", "lino": 0, "sess": 0, "txse": "00012", "comp": 6460,
    "sett": "9801234", "comm": "A0001", "asty": 0, "mark": "TAI", "symb": "2330", "losh": 1, "txpt": 0,
    "txpr": 580.5, "txsh": 1000, "txcn": 0, "txst": 10, "txtr": 0, "ttpt": 0, "txvp": 581.0, "txun": 1000,
    "txvs": 1000, "txex": 0, "txem": 0, "ttov": 1000, "ttor": 580.5, "clor": "備註\"1\"\n", "tttm": "093015123",
    "txtm": "093000000", "ttec": "", "txec": "委託成功",
}
ORDER_RESULT_SPARSE = {"domn": 1, "date": "20240115", "lino": 0, "sess": 0, "txse": "00013", "comp": 6460,
                       "sett": "9801234"}
FILLED_FULL = {"date": "20240115", "comp": 6460, "sett": "9801234", "comm": "A0001", "symb": "2330", "losh": 2,
               "txtr": 3, "txse": "00012", "clor": "note", "fxse": "F0001", "agpr": 35, "agsh": 1000,
               "fxpr": 35.5, "fxtm": "093015123"}
FILLED_SPARSE = {k: v for k, v in FILLED_FULL.items() if k not in ("txse", "clor")}
BATCH_FULL = {"_oxtp": 120, "date": "20240115", "comp": 6460, "sett": "9801234", "txse": "B0001"}


def bank_reply(rows):
    return {"XBBASLDRS": {"XBBASLDRS": [{"XBBASLDRS": {"XBBASLDRS": rows}}]}}


def quota_reply(rows):
    return {"XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": rows}}]}}


BANK_ROW = {"comp": 6460, "sett": "1234567", "curr": "TWD", "dbor": 5000000000, "dbpr": 4000000}
MARGIN_ROW = {"ggno": 3, "symb": "2330", "ggdd": "20240105", "ggso": 1000, "ggsr": 800, "gglo": 5000, "gglr": 4000,
              "gglx": 60, "ggsx": 90}
DAY_TRADE_ROW = {"ggno": 1, "symb": "2330", "ggdd": "20240105", "ggso": 100, "ggsr": 80, "gglo": 2, "gglr": 3,
                 "ggif": 1}
UNREALIZED_ROW = {"date": "20240105", "sett": "1234567", "comp": 6460, "symb": "2330", "losh": 1, "astr": 0,
                  "aspr": 25, "asvs": 1000, "assh": 2000, "jodo30060": 150, "joco30060": 0}
REALIZED_ROW = {"date": "20240105", "comp": 6460, "sett": "1234567", "symb": "2330", "losh": 1, "opsh": 1000,
                "oppr": 10.0, "astr": 0, "XBBOPAST": [{"jodo10060": 100, "joco10060": 0}]}
INVENTORY_ROW = {"comp": 6460, "date": "20240105", "fsno": 0, "ptid": "1234567", "symb": "2330",
                 "fsda": 1, "fsdo": 2, "fsdr": 3, "fsdm": 4, "fsdz": 5, "fsca": 6, "fsco": 7, "fscr": 8, "fscm": 9,
                 "fsde": 11, "fsdb": 12, "fsdv": 13, "fsdn": 14, "fsdw": 15, "fsce": 16, "fscb": 17, "fscv": 18,
                 "fscn": 19}
MAINTENANCE_DETAIL_ROW = {"symb": "2330", "cixx": "A0001", "txtr": 3, "txsh": 1000, "m2mp": 12, "txpr": 550.5,
                          "dbpr": 0, "dbba": 1.5, "crpr": 330000, "m2tp": 150, "dbtx": 0.1, "crif": 2.25,
                          "dbif": 0.00001}
MAINTENANCE_DETAIL_SPARSE = {"symb": "2330", "cixx": "A0002", "txtr": None}


def maintenance_value(details):
    return {"scvd": "20240105", "ptid": "1234567", "comp": 6460, "dbor": 500000, "cror": 0, "dbpr": 0, "dbba": 7,
            "crpr": 330000, "scrn": 150, "XPXFSINSS": {"XPXFSINSS": details}}


SETTLEMENT_AMOUNTS = {"setd": "20240109", "cror1": 100000, "crtx10": 142, "cror1000": 100142, "crtx20": 0,
                      "dbor1": 50000, "crmx10": 71, "dbor1000": 49779, "crmx20": 150, "curr": "TWD"}


def settlement_value(rows):
    return {"ptid": "1234567", "comp": 6460, "XBBOPACCS": rows}


SETTLEMENT_ROWS = [{"date": "20240105", "XBBOPLDRS": {"XBBOPLDRS": [SETTLEMENT_AMOUNTS]}}, {"date": "20240108"}]


def realized_summaries():
    rows = [REALIZED_ROW, dict(REALIZED_ROW, opsh=3000, oppr=12.0)]
    value = {"value": {"XBBOPACCS": [{"XBBOPRNSS": {"XBBOPRNSS": rows}}]}, "start": "20240101", "end": "20240131"}
    return t.list_from_json("RealizedSummary", json.dumps(value))


def order_result():
    return record("OrderResult", ORDER_RESULT_FULL)


def inventory():
    return record("Inventory", INVENTORY_ROW)


def maintenance(details=(MAINTENANCE_DETAIL_ROW,)):
    return record("MaintenanceData", maintenance_value(list(details)))


def settlement(rows=SETTLEMENT_ROWS):
    return record("SettlementData", settlement_value(rows))

# class name, attribute table, a record with every optional value present, one with none.
CLASSES = [
    ("OrderResult", ORDER_RESULT, order_result, lambda: record("OrderResult", ORDER_RESULT_SPARSE)),
    ("ModifyPrice", MODIFY_PRICE, lambda: t.modify_price(order_result(), "581"), lambda: t.modify_price(order_result())),
    ("ModifyQuantity", MODIFY_QUANTITY, lambda: t.modify_quantity(order_result(), 2000), None),
    ("BatchResult", BATCH_RESULT, lambda: record("BatchResult", BATCH_FULL), None),
    ("FilledData", FILLED_DATA, lambda: record("FilledData", FILLED_FULL), lambda: record("FilledData", FILLED_SPARSE)),
    ("BankRemain", BANK_REMAIN, lambda: record("BankRemain", bank_reply([BANK_ROW])), None),
    ("MarginShortQuota", MARGIN_SHORT_QUOTA, lambda: record("MarginShortQuota", quota_reply([MARGIN_ROW])),
     lambda: record("MarginShortQuota", quota_reply([{"ggno": 3, "ggdd": "20240105"}]))),
    ("DayTradeStockInfo", DAY_TRADE_STOCK_INFO, lambda: record("DayTradeStockInfo", quota_reply([DAY_TRADE_ROW])),
     lambda: record("DayTradeStockInfo", quota_reply([{"ggno": 0, "ggdd": "20240105"}]))),
    ("UnrealizedData", UNREALIZED_DATA, lambda: record("UnrealizedData", UNREALIZED_ROW), None),
    ("Realized", REALIZED, lambda: record("Realized", REALIZED_ROW), None),
    ("RealizedSummary", REALIZED_SUMMARY, lambda: realized_summaries()[0], None),
    ("Inventory", INVENTORY, inventory, None),
    ("InventoryOdd", INVENTORY_ODD, lambda: inventory().odd, None),
    ("MaintenanceData", MAINTENANCE_DATA, maintenance, None),
    ("MaintenanceSummary", MAINTENANCE_SUMMARY, lambda: maintenance().maintenance_summary,
     lambda: record("MaintenanceData", {"scvd": "20240105", "XPXFSINSS": {"XPXFSINSS": []}}).maintenance_summary),
    ("MaintenanceDetail", MAINTENANCE_DETAIL, lambda: maintenance().maintenance_detail[0],
     lambda: maintenance([MAINTENANCE_DETAIL_SPARSE]).maintenance_detail[0]),
    ("SettlementData", SETTLEMENT_DATA, settlement, None),
    ("Settlement", SETTLEMENT, lambda: settlement().details[0], lambda: settlement().details[1]),
    ("Account", ACCOUNT_RES, lambda: settlement().account, None),
]
WRITABLE = {"OrderResult", "ModifyPrice", "ModifyQuantity"}
OWN_TEXT = {"OrderResult", "BatchResult", "FilledData", "BankRemain", "MarginShortQuota", "DayTradeStockInfo",
            "UnrealizedData", "Realized", "RealizedSummary", "Inventory", "MaintenanceData", "SettlementData"}

PLAIN_TYPES = {"str": str, "int32": int, "int64": int, "float": float, "bool": bool}


def check_kind(value, kind):
    base = kind.rstrip("?")
    if base in PLAIN_TYPES:
        assert type(value) is PLAIN_TYPES[base]
    elif base.startswith("record:"):
        assert type(value).__name__ == base.split(":")[1]
    elif base.startswith("list:"):
        assert type(value) is list
        assert all(type(v).__name__ == base.split(":")[1] for v in value)
    else:
        assert type(value) is getattr(zq, base)


def attribute_names(cls):
    return [name for name, item in vars(cls).items() if type(item).__name__ == "getset_descriptor"]


@pytest.mark.parametrize("name, table, full, sparse", CLASSES, ids=[c[0] for c in CLASSES])
def test_attributes_kinds_and_docstrings(name, table, full, sparse):
    obj = full()
    cls = type(obj)
    assert cls.__name__ == name and cls.__module__ == "builtins"
    assert cls.__doc__ is None
    assert attribute_names(cls) == [a for a, _, _ in table]
    for attribute, kind, doc in table:
        assert getattr(cls, attribute).__doc__ == doc, attribute
        value = getattr(obj, attribute)
        assert value is not None, attribute
        check_kind(value, kind)
    if sparse:
        obj = sparse()
        for attribute, kind, _ in table:
            value = getattr(obj, attribute)
            if kind.endswith("?"):
                assert value is None, attribute
            else:
                check_kind(value, kind)
    if name in OWN_TEXT:
        assert "__str__" in vars(cls) and "__repr__" in vars(cls) and str(obj) == repr(obj)
    else:
        assert "__str__" not in vars(cls) and "__repr__" not in vars(cls)
        assert repr(obj) == str(obj) == f"<builtins.{name} object at {hex(id(obj))}>"
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    with pytest.raises(AttributeError):
        obj.__dict__
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("name, table, full, sparse", [c for c in CLASSES if c[0] not in WRITABLE],
                         ids=[c[0] for c in CLASSES if c[0] not in WRITABLE])
def test_reply_records_are_read_only(name, table, full, sparse):
    obj = full()
    text = str(obj) if name in OWN_TEXT else None
    for attribute, _, _ in table:
        before = getattr(obj, attribute)
        with pytest.raises(AttributeError):
            setattr(obj, attribute, before)
        with pytest.raises(AttributeError):
            delattr(obj, attribute)
        if isinstance(before, (str, int, float)):
            assert getattr(obj, attribute) == before
    if text is not None:
        assert str(obj) == text


def test_enum_attributes_are_new_objects_equal_to_their_member():
    order = record("OrderResult", ORDER_RESULT_FULL)
    first, second = order.buy_sell, order.buy_sell
    assert first == BSAction.Buy and second == BSAction.Buy
    assert first is not second and first is not BSAction.Buy
    fill = record("FilledData", FILLED_FULL)
    assert fill.order_type == OrderType.Margin and fill.order_type is not fill.order_type


# --- setters of the order records, by kind: (value written, value read back or the error raised).

class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 2.5


def conversion(got, target):
    return TypeError, f"'{got}' object cannot be converted to '{target}'"


SETTER_CASES = {
    "str": [("x", "x"), ("名稱\n\"", "名稱\n\""), (None, conversion("NoneType", "PyString")),
            (1, conversion("int", "PyString")), ("\ud800", (UnicodeEncodeError, None))],
    "str?": [("None", "None"), (None, None), (b"x", conversion("bytes", "PyString"))],
    "int32?": [(True, 1), (2**31 - 1, 2**31 - 1), (-2**31, -2**31), (Index(7), 7), (None, None),
               (2**31, (OverflowError, None)), (-2**31 - 1, (OverflowError, None)), (2**64, (OverflowError, None)),
               (1.5, (TypeError, "'float' object cannot be interpreted as an integer")), ("1", (TypeError, None))],
    "int32": [(5, 5), (None, (TypeError, None))],
    "int64?": [(2**31, 2**31), (-2**63, -2**63), (None, None), (2**63, (OverflowError, None)),
               (1.5, (TypeError, None))],
    "int64": [(2**40, 2**40), (None, (TypeError, None)), (2**63, (OverflowError, None))],
    "float?": [(66, 66.0), (1.25, 1.25), (Floaty(), 2.5), (Index(3), 3.0), (None, None),
               ("1.5", (TypeError, None))],
    "bool": [(False, False), (True, True), (1, conversion("int", "PyBool")), (None, conversion("NoneType", "PyBool"))],
}


SAMPLE_MEMBERS = {"BSAction": BSAction.Sell, "PriceType": PriceType.Market, "MarketType": MarketType.Odd,
                  "TimeInForce": TimeInForce.IOC, "OrderType": OrderType.DayTrade}


def enum_cases(enum_name, optional):
    member = SAMPLE_MEMBERS[enum_name]
    cases = [(member, member), (0, conversion("int", enum_name)), ("Sell", conversion("str", enum_name))]
    other = BSAction.Sell if enum_name != "BSAction" else PriceType.Limit
    cases.append((other, conversion(type(other).__name__, enum_name)))
    cases.append((None, None) if optional else (None, conversion("NoneType", enum_name)))
    return cases


def setter_cases(table):
    for attribute, kind, _ in table:
        base = kind.rstrip("?")
        cases = enum_cases(base, kind.endswith("?")) if base not in PLAIN_TYPES else SETTER_CASES[kind]
        for written, expected in cases:
            yield pytest.param(attribute, written, expected, id=f"{attribute}={written!r}")


WRITABLE_CLASSES = [c for c in CLASSES if c[0] in WRITABLE]


@pytest.mark.parametrize("make, attribute, written, expected", [
    pytest.param(make, *case.values, id=f"{name}.{case.id}")
    for name, table, make, _ in WRITABLE_CLASSES for case in setter_cases(table)])
def test_order_record_setters(make, attribute, written, expected):
    order = make()
    twin = make()
    before = getattr(order, attribute)
    if isinstance(expected, tuple):
        error, text = expected
        with pytest.raises(error) as raised:
            setattr(order, attribute, written)
        if text is not None:
            assert str(raised.value) == text
        assert getattr(order, attribute) == before
    else:
        setattr(order, attribute, written)
        read = getattr(order, attribute)
        assert read == expected and type(read) is type(expected)
        assert getattr(twin, attribute) == before  # nothing shared with another object
        if type(order).__name__ == "OrderResult":
            assert str(t.copy_order_result(order)) == str(order)  # the record itself changed
    kept = getattr(order, attribute)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(order, attribute)
    assert getattr(order, attribute) == kept


def test_setter_converts_before_it_borrows():
    order = record("OrderResult", ORDER_RESULT_FULL)

    class ReadsBack:
        def __index__(self):
            return order.quantity + 1  # reading while the setter converts must work

    order.quantity = ReadsBack()
    assert order.quantity == 1001


def test_order_result_text_shows_written_values():
    order = record("OrderResult", ORDER_RESULT_SPARSE)
    text = str(order)
    assert text == repr(order)
    lines = text.split("\n")
    assert len(lines) == 31 and lines[0] == "OrderResult {" and lines[-1] == "}"
    assert "    order_no: None," in lines
    order.order_no = "None"
    order.price = 66
    order.before_price = 0.00001
    order.buy_sell = BSAction.Sell
    lines = str(order).split("\n")
    assert '    order_no: "None",' in lines
    assert "    price: 66," in lines and "    before_price: 0.00001," in lines
    assert "    buy_sell: Sell," in lines
    assert order.price == 66.0


# --- text forms against golden texts

@pytest.mark.parametrize("make, golden_name", [
    (lambda: record("OrderResult", ORDER_RESULT_FULL), "order_result_full.txt"),
    (lambda: record("OrderResult", ORDER_RESULT_SPARSE), "order_result_sparse.txt"),
    (lambda: record("FilledData", FILLED_SPARSE), "filled_data.txt"),
    (lambda: record("BatchResult", BATCH_FULL), "batch_result.txt"),
    (lambda: record("BankRemain", bank_reply([BANK_ROW])), "bank_remain.txt"),
    (lambda: record("MarginShortQuota", quota_reply([DAY_TRADE_ROW, MARGIN_ROW])), "margin_short_quota.txt"),
    (lambda: record("DayTradeStockInfo", quota_reply([MARGIN_ROW, DAY_TRADE_ROW])), "day_trade_stock_info.txt"),
    (lambda: record("UnrealizedData", UNREALIZED_ROW), "unrealized_data.txt"),
    (lambda: record("Realized", REALIZED_ROW), "realized.txt"),
    (lambda: realized_summaries()[0], "realized_summary.txt"),
    (inventory, "inventory.txt"),
    (lambda: maintenance([MAINTENANCE_DETAIL_ROW, MAINTENANCE_DETAIL_SPARSE]), "maintenance_data.txt"),
    (lambda: maintenance([]), "maintenance_data_no_detail.txt"),
    (settlement, "settlement_data.txt"),
    (lambda: settlement([]), "settlement_data_no_rows.txt"),
], ids=["OrderResult", "OrderResult sparse", "FilledData", "BatchResult", "BankRemain", "MarginShortQuota",
        "DayTradeStockInfo", "UnrealizedData", "Realized", "RealizedSummary", "Inventory", "MaintenanceData",
        "MaintenanceData without detail", "SettlementData", "SettlementData without rows"])
def test_text_forms(make, golden_name):
    obj = make()
    assert str(obj) == golden(golden_name)
    assert repr(obj) == str(obj)


# --- nested objects and lists

def attribute_values(obj):
    """The plain values of a nested object's attributes (enum objects by their position)."""
    values = [getattr(obj, a) for a in attribute_names(type(obj))]
    return [v if isinstance(v, (str, int, float, type(None))) else int(v) for v in values]


@pytest.mark.parametrize("make, attribute", [
    (inventory, "odd"), (maintenance, "maintenance_summary"), (maintenance, "maintenance_detail"),
    (settlement, "account"), (settlement, "details"),
])
def test_nested_objects_and_lists_are_new_on_every_read(make, attribute):
    parent = make()
    first, second = getattr(parent, attribute), getattr(parent, attribute)
    assert first is not second
    if type(first) is list:
        assert len(first) == len(second) > 0
        pairs = list(zip(first, second))
        first.clear()
        assert len(getattr(parent, attribute)) == len(second)  # changing the list changes nothing
    else:
        pairs = [(first, second)]
    for a, b in pairs:
        assert a is not b and a != b  # no comparison of their own: distinct objects are unequal
        assert attribute_values(a) == attribute_values(b)
    assert str(parent) == str(make())


def test_empty_detail_lists_read_as_empty_lists():
    assert maintenance([]).maintenance_detail == []
    assert settlement([]).details == []


def test_the_two_account_classes_are_distinct():
    settlement_account = settlement().account
    login_account = t.make_account("王小明", "6460", "1234567", "stock")
    assert type(settlement_account).__name__ == type(login_account).__name__ == "Account"
    assert type(settlement_account).__module__ == type(login_account).__module__ == "builtins"
    assert type(settlement_account) is not type(login_account)
    assert (settlement_account.branch_no, settlement_account.account) == ("6460", "1234567")
    assert not hasattr(settlement_account, "name") and not hasattr(settlement_account, "account_type")
    with pytest.raises(TypeError, match="^argument 'account': 'Account' object cannot be converted to 'Account'$"):
        t.read_account(settlement_account)
    assert "AccountRes {" in str(settlement())


def test_change_requests_carry_the_order_result_values():
    order = order_result()
    price = t.modify_price(order, "581")
    assert (price.txse, price.order_no, price.date, price.asty, price.stock_no) == ("00012", "A0001", "20240115", "1",
                                                                                   "2330")
    assert price.price_type == PriceType.Limit and price.new_price_type == PriceType.Limit
    quantity = t.modify_quantity(order, 2000)
    assert quantity.market_type == MarketType.Common and quantity.new_quantity == 2000
    order.order_no = None
    with pytest.raises(ValueError, match="^此單無法進行刪改，請使用委託查詢此單狀態$"):
        t.modify_quantity(order, 2000)


def test_texts_read_unescaped_and_print_escaped():
    order = order_result()
    assert order.user_def == "備註\"1\"\n"
    assert '    user_def: "備註\\"1\\"\\n",' in str(order).split("\n")


# --- result conversion

def test_list_conversion_keeps_order_and_makes_independent_objects():
    rows = [dict(ORDER_RESULT_FULL, txse=f"{i:05}") for i in range(5)]
    converted = t.list_from_json("OrderResult", json.dumps(rows))
    assert type(converted) is list
    assert [o.seq_no for o in converted] == ["00000", "00001", "00002", "00003", "00004"]
    converted[0].price = 1.0
    assert [o.price for o in converted] == [1.0, 580.5, 580.5, 580.5, 580.5]
    assert t.list_from_json("FilledData", "[]") == []


def test_a_failed_list_raises_and_releases_everything():
    assert t.live_fragile() == 0
    made = t.fragile_list(4, -1)
    assert len(made) == 4 and t.live_fragile() == 4
    del made
    assert t.live_fragile() == 0
    for fail_at in (0, 2, 3):
        with pytest.raises(MemoryError):
            t.fragile_list(4, fail_at)
        assert t.live_fragile() == 0


def test_login_accounts_become_python_accounts():
    rows = [{"comp": 6460, "ptid": "9801234", "domn": 1, "mode": 0, "chst_25": 0, "name": "王小明"},
            {"comp": 6460, "ptid": "9800000", "domn": 2, "mode": 0, "chst_25": 0, "name": "not a trade account"},
            {"comp": 6461, "ptid": "9805678", "domn": 1, "mode": 0, "chst_25": 0, "name": "陳大文"}]
    reply = {"XPPPARTYS": {"XPPPARTYS": rows}, "XPSAUTHN": {"ptid": "A123456789"}}
    accounts = t.login_accounts(json.dumps(reply))
    assert [(a.name, a.branch_no, a.account, a.account_type) for a in accounts] == [
        ("王小明", "6460", "9801234", "stock"), ("陳大文", "6461", "9805678", "stock")]
    assert type(accounts[0]) is type(t.make_account("n", "b", "a", "t"))
    assert t.read_account(accounts[1]) == ("陳大文", "6461", "9805678", "stock")


def test_records_pass_back_only_as_their_own_class():
    fill = record("FilledData", FILLED_FULL)
    with pytest.raises(TypeError, match="^argument 'order_result': 'FilledData' object cannot be converted to "
                                        "'OrderResult'$"):
        t.copy_order_result(fill)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_making_and_dropping_many_records_leaves_memory_flat():
    long_text = "a text long enough to live on the heap, 備註" * 3
    rows = json.dumps([dict(ORDER_RESULT_FULL, clor=long_text, txec=long_text)] * 100)
    fills = json.dumps([dict(FILLED_FULL, clor=long_text)] * 100)

    maintenance_text = json.dumps(maintenance_value([MAINTENANCE_DETAIL_ROW] * 3))
    settlement_text = json.dumps(settlement_value(SETTLEMENT_ROWS))

    def churn(rounds):
        for _ in range(rounds):
            for obj in t.list_from_json("OrderResult", rows) + t.list_from_json("FilledData", fills):
                obj.user_def, obj.buy_sell, str(obj)
            held = t.record_from_json("MaintenanceData", maintenance_text)
            held.maintenance_detail, held.maintenance_summary, str(held)
            held = t.record_from_json("SettlementData", settlement_text)
            held.details, held.account, str(held)

    churn(50)  # warm up the allocators
    gc.collect()
    before = rss_bytes()
    churn(500)  # over 100,000 objects
    gc.collect()
    assert rss_bytes() - before < 4 * 1024 * 1024
