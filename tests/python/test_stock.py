"""Stock end to end through the public API, against the gateway simulator over TLS: every
method's main path and failures, the argument errors with their texts, the batches, the
user-text warning event, and what the SDK mutex and the interpreter lock do with two threads."""
import datetime
import json
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from _zelvo_qiv import BSAction, MarketType, PriceType
from gateway_sim import frames
from gateway_sim.state import fill_row, order_row
from trading_session import ACCOUNT_NO, Ticker, fresh, limit_order, session, trading_sim  # noqa: F401

CANNOT_MODIFY = "此單無法進行刪改，請使用委託查詢此單狀態"

SIGNATURES = [
    ("place_order", "($self, account, py_order, unblock=None)", "Send in a new order"),
    ("get_order_results", "($self, account)", "Get today\u2019s all orders; active, canceled, or filled."),
    ("cancel_order", "($self, account, order_res, unblock=None)", "Cancel an active order"),
    ("modify_price", "($self, account, order_res, unblock=None)", "Modify order price"),
    ("modify_quantity", "($self, account, order_res, unblock=None)", "Modify order quantity"),
    ("order_history", "($self, account, start_date, end_date=None)", "Retrieve order in the record"),
    ("filled_history", "($self, account, start_date=None, end_date=None)", "Retrieve filled data in the record"),
    ("make_modify_price_obj", "($self, order, price=None, price_type=None)", "Set price change for order"),
    ("make_modify_quantity_obj", "($self, order, quantity)", "Set quantity change for order"),
    ("batch_place_order", "($self, account, orders)", "Send in a new batch order"),
    ("batch_modify_quantity", "($self, account, orders)", "Batch modify order quantity"),
    ("batch_modify_price", "($self, account, orders)", "Batch Modify order price"),
    ("batch_cancel_order", "($self, account, orders)", "Batch cancel  active order"),
    ("batch_order_lists", "($self, account)", "Get batch order record list"),
    ("batch_order_detail", "($self, account, batch)", "Check execution status of  batch list"),
    ("margin_quota", "($self, account, symbol)", "Check available margin quota"),
    ("daytrade_and_stock_info", "($self, account, symbol)",
     "Check available day trade quota and pre-collected information"),
]


def placed(session, **order):
    """An order placed on the session's account: its OrderResult."""
    result = session.sdk.stock.place_order(session.account, limit_order(**order))
    assert result.is_success, result.message
    return result.data


def today_text():
    return datetime.date.today().strftime("%Y%m%d")


def params(frame):
    return frame["params"]


def test_class_surface(fresh):
    stock = fresh.sdk.stock
    cls = type(stock)
    assert cls.__name__ == "Stock" and cls.__module__ == "builtins"
    assert cls.__doc__ == ("Stock trading function\n\nFunction include : place_order() ,  modify_price(), "
                           "cancel_order() \u2026etc")
    methods = [name for name in vars(cls) if not name.startswith("__")]
    assert methods == [name for name, _, _ in SIGNATURES]
    for name, signature, summary in SIGNATURES:
        method = getattr(cls, name)
        assert method.__text_signature__ == signature, name
        usage = method.__doc__
        assert usage.splitlines()[0] == summary, name
        assert "Args:" in usage and "Returns:" in usage, name
    with pytest.raises(TypeError, match="No constructor defined"):
        cls()
    assert fresh.sdk.stock is not fresh.sdk.stock


def test_before_login_every_call_fails_without_sending(fresh, session_records):
    account, result_record, batch = session_records
    fresh.sim.command("clear")
    stock = fresh.sdk.stock
    calls = {
        "place_order": (account, limit_order()),
        "get_order_results": (account,),
        "cancel_order": (account, result_record),
        "modify_price": (account, stock.make_modify_price_obj(result_record, "10")),
        "modify_quantity": (account, stock.make_modify_quantity_obj(result_record, 1000)),
        "order_history": (account, "20240101"),
        "filled_history": (account,),
        "batch_place_order": (account, [limit_order()]),
        "batch_modify_quantity": (account, [stock.make_modify_quantity_obj(result_record, 1000)]),
        "batch_modify_price": (account, [stock.make_modify_price_obj(result_record, "10")]),
        "batch_cancel_order": (account, [result_record]),
        "batch_order_lists": (account,),
        "batch_order_detail": (account, batch),
        "margin_quota": (account, "2881"),
        "daytrade_and_stock_info": (account, "2881"),
    }
    for name, args in calls.items():
        result = getattr(stock, name)(*args)
        assert (result.is_success, result.data, result.message) == (False, None, "Not Login Error"), name
    assert fresh.frames() == []


@pytest.fixture
def session_records(trading_sim, gateway_pki, tmp_path_factory, monkeypatch):
    """An Account, an OrderResult and a BatchResult taken from a logged-in CoreSDK of its own
    (record objects cannot be constructed from Python), for calls made by another CoreSDK."""
    from _zelvo_qiv import CoreSDK
    monkeypatch.chdir(tmp_path_factory.mktemp("records"))
    monkeypatch.setenv("SSL_CERT_FILE", str(gateway_pki.ca))
    trading_sim.command("reset_orders")
    donor = CoreSDK(trading_sim.url)
    user = gateway_pki.user()
    account = next(a for a in donor.login(user.personal_id, "pw", str(user.file), user.password).data
                   if a.account == ACCOUNT_NO)
    order_result = donor.stock.place_order(account, limit_order()).data
    assert donor.stock.batch_place_order(account, [limit_order()]).is_success
    batch = donor.stock.batch_order_lists(account).data[0]
    return account, order_result, batch


def test_builders_work_before_login_and_refuse_unmodifiable_orders(fresh, session_records):
    _, order_result, _ = session_records
    fresh.sim.command("clear")
    stock = fresh.sdk.stock

    price_only = stock.make_modify_price_obj(order_result, "65.5")
    assert (price_only.new_price, price_only.new_price_type) == ("65.5", PriceType.Limit)
    assert price_only.order_no == order_result.order_no
    market = stock.make_modify_price_obj(order_result, price_type=PriceType.Market)
    assert (market.new_price, market.new_price_type) == (None, PriceType.Market)
    nothing = stock.make_modify_price_obj(order=order_result)
    assert (nothing.new_price, nothing.new_price_type) == (None, None)
    quantity = stock.make_modify_quantity_obj(order_result, quantity=1000)
    assert quantity.order_no == order_result.order_no and type(quantity).__name__ == "ModifyQuantity"

    without_number = order_result
    without_number.order_no = None
    with pytest.raises(ValueError, match=f"^{CANNOT_MODIFY}$"):
        stock.make_modify_price_obj(without_number, "65.5")
    with pytest.raises(ValueError, match=f"^{CANNOT_MODIFY}$"):
        stock.make_modify_quantity_obj(without_number, 1000)
    assert fresh.frames() == []


def test_argument_errors(session, session_records):
    stock = session.sdk.stock
    account = session.account
    order_result = placed(session)
    settlement_account = session.sdk.accounting.query_settlement(account, "0d").data.account
    cases = [
        (stock.place_order, (account, limit_order(), 1), {},
         "argument 'unblock': 'int' object cannot be converted to 'PyBool'"),
        (stock.place_order, (settlement_account, limit_order()), {},
         "argument 'account': 'Account' object cannot be converted to 'Account'"),
        (stock.place_order, ("9801234", limit_order()), {},
         "argument 'account': 'str' object cannot be converted to 'Account'"),
        (stock.place_order, (account, order_result), {},
         "argument 'py_order': 'OrderResult' object cannot be converted to 'Order'"),
        (stock.place_order, (account,), {},
         "Stock.place_order() missing 1 required positional argument: 'py_order'"),
        (stock.cancel_order, (account, limit_order()), {},
         "argument 'order_res': 'Order' object cannot be converted to 'OrderResult'"),
        (stock.modify_price, (account, order_result), {},
         "argument 'order_res': 'OrderResult' object cannot be converted to 'ModifyPrice'"),
        (stock.order_history, (account,), {},
         "Stock.order_history() missing 1 required positional argument: 'start_date'"),
        (stock.order_history, (account, 20240101), {},
         "argument 'start_date': 'int' object cannot be converted to 'PyString'"),
        (stock.filled_history, (account,), {"end": "20240101"},
         "Stock.filled_history() got an unexpected keyword argument 'end'"),
        (stock.batch_place_order, (account, "2881"), {},
         "argument 'orders': Can't extract `str` to `Vec`"),
        (stock.batch_place_order, (account, limit_order()), {},
         "argument 'orders': 'Order' object cannot be converted to 'Sequence'"),
        (stock.batch_place_order, (account, [limit_order(), 1]), {},
         "argument 'orders': 'int' object cannot be converted to 'Order'"),
        (stock.batch_cancel_order, (account, [limit_order()]), {},
         "argument 'orders': 'Order' object cannot be converted to 'OrderResult'"),
        (stock.batch_order_detail, (account, order_result), {},
         "argument 'batch': 'OrderResult' object cannot be converted to 'BatchResult'"),
        (stock.margin_quota, (account, None), {},
         "argument 'symbol': 'NoneType' object cannot be converted to 'PyString'"),
        (stock.make_modify_price_obj, (order_result, "1", "Limit"), {},
         "argument 'price_type': 'str' object cannot be converted to 'PriceType'"),
        (stock.make_modify_quantity_obj, (order_result, "1000"), {},
         "argument 'quantity': 'str' object cannot be interpreted as an integer"),
        (stock.get_order_results, (account, account), {},
         "Stock.get_order_results() takes 1 positional arguments but 2 were given"),
    ]
    session.sim.command("clear")
    for method, args, kwargs, text in cases:
        with pytest.raises(TypeError) as caught:
            method(*args, **kwargs)
        assert str(caught.value) == text, method.__name__
    with pytest.raises(OverflowError):
        stock.make_modify_quantity_obj(order_result, 2**63)
    assert session.frames() == []


def test_place_order_reports_and_fills(session):
    session.sim.command("set_orders", settings={"fill": "partial"})
    result = session.sdk.stock.place_order(session.account, limit_order(user_def="note"))
    assert result.is_success and result.message is None
    order = result.data
    assert (order.order_no, order.stock_no, order.quantity, order.price, order.user_def) == \
        ("A0001", "2881", 2000, 66.0, "note")
    assert (order.buy_sell, order.market_type, order.price_type) == (BSAction.Buy, MarketType.Common, PriceType.Limit)

    reports = session.on_order.wait(1)
    assert reports[0][0] is None and reports[0][1].order_no == "A0001"
    fills = session.on_filled.wait(1)
    assert fills[0][0] is None and (fills[0][1].order_no, fills[0][1].filled_qty) == ("A0001", 1000)

    frame = session.frames("SetXBFTXOrd")[-1]
    sent = params(frame)
    assert (sent["sett"], sent["symb"], sent["txsh"], sent["txpr"], sent["clor"]) == \
        (ACCOUNT_NO, "2881", 2000, "66", "note")
    assert "_asyn" not in sent and frame["signature"]["ok"]


def test_unblock_flag(session):
    stock = session.sdk.stock
    stock.place_order(session.account, limit_order(), None)
    stock.place_order(session.account, limit_order(), unblock=False)
    stock.place_order(session.account, limit_order(), True)
    sent = [params(f) for f in session.frames("SetXBFTXOrd")]
    assert [p.get("_asyn") for p in sent] == [None, None, 2]


def test_change_and_cancel(session):
    stock = session.sdk.stock
    order = placed(session)
    session.on_order.wait(1)

    repriced = stock.modify_price(session.account, stock.make_modify_price_obj(order, "65.5"))
    assert repriced.is_success, repriced.message
    assert (repriced.data.order_no, repriced.data.after_price) == ("A0001", 65.5)
    resized = stock.modify_quantity(session.account, stock.make_modify_quantity_obj(order, 1000), True)
    assert resized.is_success and resized.data.after_qty == 1000
    cancelled = stock.cancel_order(session.account, order)
    assert cancelled.is_success and cancelled.data.after_qty == 0

    changes = session.on_order_changed.wait(3)
    assert [c[1].after_qty for c in changes] == [2000, 1000, 0]
    sent = [params(f) for f in session.frames("SetXBFTXOrd")[1:]]
    assert [(p["_oxtp"], p.get("_asyn")) for p in sent] == [("15", None), ("20", 2), ("30", None)]


def test_refusals(session):
    stock = session.sdk.stock
    account = session.account
    order = placed(session)
    session.sim.command("clear")

    # Refused by the SDK's own checks: nothing is sent.
    checks = [
        (stock.place_order(account, limit_order(quantity=0)), "Quantity must >= 1, input is 0"),
        (stock.place_order(account, limit_order(quantity=1500)), "Quantity must be multiply of 1000, input is 1500"),
        (stock.place_order(account, limit_order(price=None)), "Must Provide Price"),
        (stock.modify_price(account, stock.make_modify_price_obj(order)), "Not enough parameter to modify price"),
        (stock.modify_quantity(account, stock.make_modify_quantity_obj(order, 1500)),
         "Quantity must be multiply of 1000, input is 1500"),
    ]
    for result, message in checks:
        assert (result.is_success, result.data, result.message) == (False, None, message)
    assert session.frames() == []

    # Refused by the gateway: its cause is the message.
    session.sim.command("set_orders", settings={"refuse": {"2330": "暫停交易"}, "fail": {"cancel": "委託已成交"}})
    refused = stock.place_order(account, limit_order(symbol="2330"))
    assert (refused.is_success, refused.data, refused.message) == (False, None, "暫停交易")
    failed_cancel = stock.cancel_order(account, order)
    assert (failed_cancel.is_success, failed_cancel.message) == (False, "委託已成交")

    # A mutex left usable after failures: the next call goes through.
    assert stock.get_order_results(account).is_success


def test_malformed_and_missing_replies(session):
    stock = session.sdk.stock
    session.sim.command("set_reply", oprn="SetXBFTXOrd", body={}, once=True)
    assert stock.place_order(session.account, limit_order()).message == "查無資料"
    session.sim.command("set_reply", oprn="SetXBFTXOrd", body={"XBFTXORD": {"comp": 6460}}, once=True)
    result = stock.place_order(session.account, limit_order())
    assert (result.is_success, result.message) == (False, "回傳格式解析失敗, 原因 missing field `domn` 請洽所屬營業員")

    session.sim.command("set_queries", settings={"shape": {"order_results": "absent"}})
    assert stock.get_order_results(session.account).message == "查無資料"
    session.sim.command("set_queries", settings={"shape": {"fills": "rejected"}})
    fills = stock.filled_history(session.account)
    assert (fills.is_success, fills.data, fills.message) == (
        False, None, '回傳格式解析失敗, 原因 invalid type: string "not a reply object", expected struct FilledResponse 請洽所屬營業員')


def test_unreadable_reply_fails_at_once_and_half_surrogate_pairs_read_as_replacement(session):
    """A reply whose body is not JSON fails its call at once with the reader's text and the
    connection serves the next call; pushes whose texts hold half a surrogate pair (a gateway
    cutting UTF-16 text) reach their callbacks with U+FFFD in its place."""
    stock = session.sdk.stock
    session.sim.command("set_reply", oprn="SetXBFTXOrd", raw_body='{"XBFTXORD":{"comp":', once=True)
    results = []
    call = threading.Thread(target=lambda: results.append(stock.place_order(session.account, limit_order())))
    call.start()
    call.join(10)
    if call.is_alive():  # left to wait for the call time-out: end the connection to free it
        session.sim.command("drop")
        call.join(10)
    reply = session.frames("SetXBFTXOrd")[0]["reply"]
    assert (results[0].is_success, results[0].data, results[0].message) == (
        False, None, f"回傳格式解析失敗, 原因 EOF while parsing a value at line 1 column {len(reply)} 請洽所屬營業員")
    again = stock.place_order(session.account, limit_order())
    assert again.is_success, again.message
    first, second = session.frames("SetXBFTXOrd")
    assert first["connection"] == second["connection"]

    def push(kind, body):  # json.dumps writes the lone halves as escapes
        session.sim.command("send_text", text=frames.compact(frames.notify_header(kind)) + json.dumps(body))

    push("order", order_row(comm="A0009", clor="u\ud83d", txec="\udc00\ud83d\ude00"))
    push("fill", fill_row(fxse="F0009", clor="\ud83d"))
    calls = session.on_order.wait_for(lambda calls: any(r is not None and r.order_no == "A0009" for _, r in calls))
    order = next(r for _, r in calls if r is not None and r.order_no == "A0009")
    assert (order.user_def, order.error_message) == ("u\ufffd", "\ufffd\U0001F600")
    calls = session.on_filled.wait_for(lambda calls: any(r is not None and r.filled_no == "F0009" for _, r in calls))
    fill = next(r for _, r in calls if r is not None and r.filled_no == "F0009")
    assert fill.user_def == "\ufffd"


def test_user_text_over_ten_bytes_warns_and_is_cut(session):
    text = "測試用的說明"  # 18 bytes of UTF-8
    result = session.sdk.stock.place_order(session.account, limit_order(user_def=text))
    assert result.is_success, result.message
    events = session.on_event.wait_for(lambda calls: any(c[0] == "400" for c in calls))
    assert ("400", f"[委託單資訊] 自訂欄位長度超過10位元，您的文字[{text}]，系統將進行自動截取；請檢視自訂欄位的長度。") \
        in events
    assert params(session.frames("SetXBFTXOrd")[-1])["clor"] == "測試用"


def test_order_queries(session):
    stock = session.sdk.stock
    account = session.account
    placed(session)
    today = stock.get_order_results(account)
    assert today.is_success and [o.order_no for o in today.data] == ["A0001"]

    session.sim.command("add_orders", rows=[{"date": "20240102", "comm": "H0001", "txse": "90001"},
                                            {"date": "20240105", "comm": "H0002", "txse": "90002"}])
    session.sim.command("add_fills", rows=[{"date": "20240105", "comm": "H0002"}])
    session.sim.command("clear")
    one_day = stock.order_history(account, "20240102")
    assert [o.order_no for o in one_day.data] == ["H0001"]
    span = stock.order_history(account, start_date="20240101", end_date="20240131")
    assert [o.order_no for o in span.data] == ["H0001", "H0002"]
    fills = stock.filled_history(account, "20240101", "20240131")
    assert [(f.order_no, f.filled_qty) for f in fills.data] == [("H0002", 1000)]
    assert stock.filled_history(account).data == []
    sent = [params(f) for f in session.frames()]
    assert ("date1" in sent[0], sent[1]["date1"]) == (False, "20240131")
    assert (sent[3]["date"], "date1" in sent[3]) == (today_text(), False)

    quota = stock.margin_quota(account, "2881")
    assert quota.is_success and quota.data.stock_no == "2881"
    info = stock.daytrade_and_stock_info(account, symbol="2881")
    assert info.is_success and type(info.data).__name__ == "DayTradeStockInfo"
    session.sim.command("set_queries", settings={"fail": {"stock_info": "查詢失敗"}})
    assert stock.margin_quota(account, "2881").message == "查詢失敗"


def test_batches(session):
    stock = session.sdk.stock
    account = session.account
    result = stock.batch_place_order(account, (limit_order(), limit_order(symbol="2330", price="580")))
    assert result.is_success, result.message
    orders = result.data
    assert [o.stock_no for o in orders] == ["2881", "2330"]
    assert params(session.frames("BatXBFTXOrd")[-1])["_oxtp"] == "10"

    batches = stock.batch_order_lists(account)
    assert batches.is_success and len(batches.data) == 1
    detail = stock.batch_order_detail(account, batches.data[0])
    assert [o.seq_no for o in detail.data] == [o.seq_no for o in orders]

    repriced = stock.batch_modify_price(account, [stock.make_modify_price_obj(o, "60") for o in orders])
    assert [o.after_price for o in repriced.data] == [60.0, 60.0]
    resized = stock.batch_modify_quantity(account, [stock.make_modify_quantity_obj(orders[0], 1000)])
    assert [o.after_qty for o in resized.data] == [1000]
    cancelled = stock.batch_cancel_order(account, orders)
    assert cancelled.is_success and [o.after_qty for o in cancelled.data] == [0, 0]

    # A refused item is a row of the reply; a check failure refuses the whole batch unsent.
    session.sim.command("clear")
    bad = stock.batch_place_order(account, [limit_order(), limit_order(quantity=1)])
    assert (bad.is_success, bad.message) == (False, "Quantity must be multiply of 1000, input is 1")
    assert session.frames() == []
    empty = stock.batch_place_order(account, [])
    assert (empty.is_success, empty.data) == (True, [])
    assert len(session.frames("BatXBFTXOrd")) == 1
    session.sim.command("set_orders", settings={"fail": {"batch_list": "批次查詢失敗"}})
    assert stock.batch_order_lists(account).message == "批次查詢失敗"


def test_place_order_lets_other_threads_run_and_the_mutex_serialises(session):
    stock = session.sdk.stock
    account = session.account
    session.sim.command("set_scenario", name="delay", options={"seconds": 0.5, "oprn": "SetXBFTXOrd"})
    with Ticker() as ticker:
        before = ticker.count
        assert stock.place_order(account, limit_order()).is_success
        during_place = ticker.count - before
    assert during_place > 50

    session.sim.command("set_scenario", name="delay", options={"seconds": 0.5, "oprn": "GetXBFTXOrd"})
    with Ticker() as ticker:
        before = ticker.count
        assert stock.get_order_results(account).is_success
        during_query = ticker.count - before
    assert during_query <= 5  # a tick or two at the edges of the call, none during it

    # Two threads on one CoreSDK: both orders go through, one call at a time.
    session.sim.command("set_scenario", name="delay", options={"seconds": 0.3, "oprn": "SetXBFTXOrd"})
    results = []
    threads = [threading.Thread(target=lambda: results.append(stock.place_order(account, limit_order())))
               for _ in range(2)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert time.monotonic() - start >= 0.6
    assert sorted(r.data.order_no for r in results) == ["A0002", "A0003"]


def test_a_stock_outlives_logout_and_works_after_the_next_login(session):
    stock = session.sdk.stock
    assert session.sdk.logout() is True
    result = stock.get_order_results(session.account)
    assert (result.is_success, result.message) == (False, "Not Login Error")
    session.login()
    assert stock.get_order_results(session.account).is_success


EXIT_DURING_PLACE_ORDER = textwrap.dedent("""
    import sys, threading, time
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    class SlowTeardown:
        def __del__(self):
            time.sleep(1.0)  # runs while the interpreter finalizes, with the interpreter lock given up

    url, personal_id, cert_path, cert_pass = sys.argv[1:]
    sdk = CoreSDK(url)
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    order = Order(BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, "66")
    threading.Thread(target=sdk.stock.place_order, args=(account, order), daemon=True).start()
    time.sleep(0.1)
    teardown = SlowTeardown()
    print("exiting", flush=True)
""")


def test_exit_while_a_daemon_thread_waits_in_place_order(fresh, tmp_path):
    """The reply comes back while the interpreter finalizes: the thread must stay out of it and
    the process exit with the main thread's status."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 0.5, "oprn": "SetXBFTXOrd"})
    script = tmp_path / "exit_in_place_order.py"
    script.write_text(EXIT_DURING_PLACE_ORDER)
    user = fresh.sim.pki.user()
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = subprocess.run([sys.executable, str(script), fresh.sim.url, user.personal_id, str(user.file), user.password],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (0, "exiting\n", "")
    assert len(fresh.frames("SetXBFTXOrd")) == 1  # the order was in flight
