"""The Python Order class: construction from its nine parameters and their argument errors."""
import pytest

from _zelvo_qiv import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce

REQUIRED = dict(buy_sell=BSAction.Buy, symbol="1101", quantity=1000, market_type=MarketType.Common,
                price_type=PriceType.Limit, time_in_force=TimeInForce.ROD, order_type=OrderType.Stock)
POSITIONAL = list(REQUIRED.values())


def test_class_registry_facts():
    assert Order.__module__ == "builtins" and Order.__qualname__ == "Order"
    assert Order.__text_signature__ == ("(buy_sell, symbol, quantity, market_type, price_type, time_in_force, "
                                        "order_type, price=None, user_def=None)")
    assert Order.__doc__ == ""
    with pytest.raises(TypeError):
        type("Derived", (Order,), {})


@pytest.mark.parametrize("args, kwargs", [
    (POSITIONAL, {}),
    ((), REQUIRED),
    (POSITIONAL + ["66", "a user text longer than ten bytes"], {}),
    (POSITIONAL, {"price": None, "user_def": None}),
    (POSITIONAL[:3], {k: REQUIRED[k] for k in ("market_type", "price_type", "time_in_force", "order_type")}),
])
def test_construction_accepts_every_spelling(args, kwargs):
    order = Order(*args, **kwargs)
    assert type(order) is Order


def test_values_are_not_checked_here():
    for quantity in (0, -5, True, 2**63 - 1):
        Order(*POSITIONAL[:2], quantity, *POSITIONAL[3:])
    Order(BSAction.Buy, "", 1, MarketType.Common, PriceType.Market, TimeInForce.IOC, OrderType.Stock, "not a number")


def with_(name, value):
    kwargs = dict(REQUIRED)
    kwargs[name] = value
    return kwargs


@pytest.mark.parametrize("call, text", [
    (lambda: Order(**with_("buy_sell", 1)), "argument 'buy_sell': 'int' object cannot be converted to 'BSAction'"),
    (lambda: Order(**with_("buy_sell", TimeInForce.ROD)),
     "argument 'buy_sell': 'TimeInForce' object cannot be converted to 'BSAction'"),
    (lambda: Order(**with_("symbol", None)), "argument 'symbol': 'NoneType' object cannot be converted to 'PyString'"),
    (lambda: Order(**with_("market_type", "Common")),
     "argument 'market_type': 'str' object cannot be converted to 'MarketType'"),
    (lambda: Order(**with_("order_type", None)),
     "argument 'order_type': 'NoneType' object cannot be converted to 'OrderType'"),
    (lambda: Order(**REQUIRED, price=66), "argument 'price': 'int' object cannot be converted to 'PyString'"),
    (lambda: Order(**REQUIRED, user_def=b"x"), "argument 'user_def': 'bytes' object cannot be converted to 'PyString'"),
    (lambda: Order(*POSITIONAL[:4]),
     "Order.__new__() missing 3 required positional arguments: 'price_type', 'time_in_force', and 'order_type'"),
    (lambda: Order(*POSITIONAL, None, None, None),
     "Order.__new__() takes from 7 to 9 positional arguments but 10 were given"),
    (lambda: Order(*POSITIONAL, symbol="1101"), "Order.__new__() got multiple values for argument 'symbol'"),
    (lambda: Order(*POSITIONAL, side=1), "Order.__new__() got an unexpected keyword argument 'side'"),
    # The first failing parameter in parameter order is the one reported.
    (lambda: Order(BSAction.Buy, None, "x", 1, 1, 1, 1), "argument 'symbol': 'NoneType' object cannot be converted to 'PyString'"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert type(e.value) is TypeError
    assert str(e.value) == text


def test_quantity_errors():
    with pytest.raises(TypeError) as e:
        Order(**with_("quantity", "1000"))
    assert str(e.value).startswith("argument 'quantity': ")
    with pytest.raises(TypeError) as e:
        Order(**with_("quantity", 1.0))
    assert str(e.value).startswith("argument 'quantity': ")
    for big in (2**63, -2**63 - 1):  # the interpreter's own text for a 64-bit integer, no prefix
        with pytest.raises(OverflowError) as e:
            Order(**with_("quantity", big))
        assert str(e.value) == "Python int too large to convert to C long"


def test_ten_thousand_orders_leave_no_trace():
    import gc
    import sys
    import tracemalloc

    def churn(n):
        for i in range(n):
            Order(*POSITIONAL, "66.5", "user text " + str(i))

    churn(100)
    gc.collect()
    refs = [sys.getrefcount(cls) for cls in (Order, BSAction, MarketType)]
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        churn(10_000)
        gc.collect()
        grown = sum(s.size_diff for s in tracemalloc.take_snapshot().compare_to(before, "filename"))
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(cls) for cls in (Order, BSAction, MarketType)] == refs
    assert grown < 64 * 1024


def test_text_form():
    order = Order(*POSITIONAL, "66", 'a "quoted" 中文 text longer than ten bytes')
    expected = ("Order {\n"
                "    buy_sell: Buy,\n"
                "    symbol: \"1101\",\n"
                "    price: \"66\",\n"
                "    quantity: 1000,\n"
                "    market_type: Common,\n"
                "    price_type: Limit,\n"
                "    time_in_force: ROD,\n"
                "    order_type: Stock,\n"
                "    user_def: \"a \\\"quoted\\\" 中文 text longer than ten bytes\",\n"
                "}")
    assert str(order) == repr(order) == expected
    bare = str(Order(*POSITIONAL)).split("\n")
    assert bare[3] == "    price: None," and bare[9] == "    user_def: None,"
