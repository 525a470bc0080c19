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

# class name, attribute table, a record with every optional value present, one with none,
# whether it has a text form of its own.
CLASSES = [
    ("OrderResult", ORDER_RESULT, lambda: record("OrderResult", ORDER_RESULT_FULL),
     lambda: record("OrderResult", ORDER_RESULT_SPARSE)),
    ("BatchResult", BATCH_RESULT, lambda: record("BatchResult", BATCH_FULL), None),
    ("FilledData", FILLED_DATA, lambda: record("FilledData", FILLED_FULL), lambda: record("FilledData", FILLED_SPARSE)),
]
WRITABLE = {"OrderResult", "ModifyPrice", "ModifyQuantity"}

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
    for attribute, _, _ in table:
        before = getattr(obj, attribute)
        with pytest.raises(AttributeError):
            setattr(obj, attribute, before)
        with pytest.raises(AttributeError):
            delattr(obj, attribute)
        assert getattr(obj, attribute) == before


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


@pytest.mark.parametrize("attribute, written, expected", list(setter_cases(ORDER_RESULT)))
def test_order_result_setters(attribute, written, expected):
    order = record("OrderResult", ORDER_RESULT_FULL)
    twin = record("OrderResult", ORDER_RESULT_FULL)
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
], ids=["OrderResult", "OrderResult sparse", "FilledData", "BatchResult"])
def test_text_forms(make, golden_name):
    obj = make()
    assert str(obj) == golden(golden_name)
    assert repr(obj) == str(obj)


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

    def churn(rounds):
        for _ in range(rounds):
            for obj in t.list_from_json("OrderResult", rows) + t.list_from_json("FilledData", fills):
                obj.user_def, obj.buy_sell, str(obj)

    churn(50)  # warm up the allocators
    gc.collect()
    before = rss_bytes()
    churn(500)  # 100,000 objects
    gc.collect()
    assert rss_bytes() - before < 4 * 1024 * 1024
