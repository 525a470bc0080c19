"""Accounting end to end through the public API, against the gateway simulator over TLS: every
method's main path, its failures (before login, refused by the gateway, replies without data or
that cannot be read), the argument errors, and the interpreter lock kept during the call."""
import threading

import pytest

from _zelvo_qiv import OrderType
from trading_session import ACCOUNT_NO, Ticker, fresh, session, trading_sim  # noqa: F401

NO_DATA = "查無資料"

SIGNATURES = [
    ("unrealized_gains_and_loses", "($self, account)", "Check your unrealized gain and loss detail"),
    ("realized_gains_and_loses", "($self, account)", "Check account realized gain and loss detail"),
    ("realized_gains_and_loses_summary", "($self, account)", "Check account realized gain and loss summary"),
    ("query_settlement", "($self, account, range)", "Check account\u2019s settlement amount"),
    ("maintenance", "($self, account)", "Check account\u2019s maintenance data"),
    ("inventories", "($self, account)", "Check your inventories data and transactions record"),
    ("bank_remain", "($self, account)", "Query bank remains balance"),
]
ACCOUNT_ONLY = [name for name, signature, _ in SIGNATURES if signature == "($self, account)"]


def test_class_surface(fresh):
    cls = type(fresh.sdk.accounting)
    assert cls.__name__ == "Accounting" and cls.__module__ == "builtins"
    assert cls.__doc__ == ("Stock account data query\n\nFunction include : inventories(), "
                           "realized_gains_and_loses(), maintenance().....etc")
    assert [name for name in vars(cls) if not name.startswith("__")] == [name for name, _, _ in SIGNATURES]
    for name, signature, summary in SIGNATURES:
        method = getattr(cls, name)
        assert method.__text_signature__ == signature, name
        usage = method.__doc__
        assert usage.splitlines()[0] == summary, name
        assert "account (Account)" in usage and "Returns:" in usage and "is_success: True" in usage, name
    assert 'range (str): the period, "0d"' in cls.query_settlement.__doc__
    with pytest.raises(TypeError, match="No constructor defined"):
        cls()


def test_before_login(fresh, session_account):
    accounting = fresh.sdk.accounting
    fresh.sim.command("clear")
    for name in ACCOUNT_ONLY:
        result = getattr(accounting, name)(session_account)
        assert (result.is_success, result.data, result.message) == (False, None, "Not Login Error"), name
    result = accounting.query_settlement(session_account, "0d")
    assert (result.is_success, result.data, result.message) == (False, None, "Not Login Error")
    assert fresh.frames() == []


@pytest.fixture
def session_account(trading_sim, gateway_pki, tmp_path_factory, monkeypatch):
    """An Account from a login of another CoreSDK (Account objects come only from logins)."""
    from _zelvo_qiv import CoreSDK
    monkeypatch.chdir(tmp_path_factory.mktemp("account"))
    monkeypatch.setenv("SSL_CERT_FILE", str(gateway_pki.ca))
    donor = CoreSDK(trading_sim.url)
    user = gateway_pki.user()
    return next(a for a in donor.login(user.personal_id, "pw", str(user.file), user.password).data
                if a.account == ACCOUNT_NO)


def test_queries(session):
    accounting = session.sdk.accounting
    account = session.account

    inventories = accounting.inventories(account)
    assert inventories.is_success and inventories.message is None
    first = inventories.data[0]
    assert (type(first).__name__, first.account, first.stock_no, first.order_type) == \
        ("Inventory", ACCOUNT_NO, "2330", OrderType.Stock)
    assert type(first.odd).__name__ == "InventoryOdd"

    unrealized = accounting.unrealized_gains_and_loses(account).data
    assert [type(u).__name__ for u in unrealized] == ["UnrealizedData"] * len(unrealized) and unrealized
    realized = accounting.realized_gains_and_loses(account).data
    assert {type(r).__name__ for r in realized} == {"Realized"}
    summary = accounting.realized_gains_and_loses_summary(account=account).data
    assert {type(r).__name__ for r in summary} == {"RealizedSummary"}
    for line in summary:  # one line per stock and side, summing its realized rows
        assert line.filled_qty == sum(r.filled_qty for r in realized
                                      if r.stock_no == line.stock_no and r.buy_sell == line.buy_sell)

    balance = accounting.bank_remain(account).data
    assert (type(balance).__name__, balance.account, balance.branch_no) == ("BankRemain", ACCOUNT_NO, "6460")
    maintenance = accounting.maintenance(account).data
    assert type(maintenance.maintenance_summary).__name__ == "MaintenanceSummary"
    assert [type(d).__name__ for d in maintenance.maintenance_detail] == ["MaintenanceDetail"] * 2

    session.sim.command("clear")
    settlement = accounting.query_settlement(account, range="3d").data
    assert type(settlement).__name__ == "SettlementData"
    assert (settlement.account.account, settlement.account.branch_no) == (ACCOUNT_NO, "6460")
    accounting.query_settlement(account, "0d")
    accounting.query_settlement(account, "3D")
    periods = [f["params"]["peri"] for f in session.frames() if "peri" in f["params"]]
    assert periods == ["5", "0", "0"]

    # Every reading makes new objects: one result's list read twice is one list of fresh records.
    result = accounting.inventories(account)
    assert result.data is result.data
    assert result.data[0] is not accounting.inventories(account).data[0]


def test_failures(session):
    accounting = session.sdk.accounting
    account = session.account
    sim = session.sim

    # Refused by the gateway: the status block's cause.
    sim.command("set_queries", settings={"fail": {"inventories": "帳號不存在", "bank_remain": "系統忙碌"}})
    assert accounting.inventories(account).message == "帳號不存在"
    assert accounting.bank_remain(account).message == "系統忙碌"
    sim.command("reset_queries")

    # Nothing to list is an empty list; no balance row is "查無資料".
    sim.command("set_queries", settings={"rows": {"realized": [], "inventories": [], "unrealized": []}})
    for name in ("realized_gains_and_loses", "inventories", "unrealized_gains_and_loses"):
        result = getattr(accounting, name)(account)
        assert (result.is_success, result.data, result.message) == (True, [], None), name
    sim.command("set_queries", settings={"rows": {"bank_remain": []}})
    result = accounting.bank_remain(account)
    assert (result.is_success, result.data, result.message) == (False, None, NO_DATA)
    sim.command("reset_queries")

    # Replies that lack their data or cannot be read.
    sim.command("set_queries", settings={"shape": {"settlement": "absent", "maintenance": "rejected",
                                                   "bank_remain": "absent"}})
    assert accounting.query_settlement(account, "0d").message == NO_DATA
    assert accounting.maintenance(account).message == "Empty response"
    assert accounting.bank_remain(account).message == NO_DATA
    sim.command("reset_queries")
    sim.command("set_queries", settings={"rows": {"inventories": [{"symb": 2330}]}})
    broken = accounting.inventories(account)
    assert (broken.is_success, broken.data, broken.message) == (
        False, None, "回傳格式解析失敗, 原因 invalid type: integer `2330`, expected a string 請洽所屬營業員")

    # The SDK mutex stays usable after every failure.
    sim.command("reset_queries")
    assert accounting.inventories(account).is_success


def test_argument_errors(session):
    accounting = session.sdk.accounting
    account = session.account
    settlement_account = accounting.query_settlement(account, "0d").data.account
    session.sim.command("clear")
    cases = [
        ((account,), {}, accounting.query_settlement,
         "Accounting.query_settlement() missing 1 required positional argument: 'range'"),
        ((account, 3), {}, accounting.query_settlement,
         "argument 'range': 'int' object cannot be converted to 'PyString'"),
        ((settlement_account,), {}, accounting.inventories,
         "argument 'account': 'Account' object cannot be converted to 'Account'"),
        ((None,), {}, accounting.bank_remain,
         "argument 'account': 'NoneType' object cannot be converted to 'Account'"),
        ((), {"acct": account}, accounting.maintenance,
         "Accounting.maintenance() got an unexpected keyword argument 'acct'"),
    ]
    for args, kwargs, method, text in cases:
        with pytest.raises(TypeError) as caught:
            method(*args, **kwargs)
        assert str(caught.value) == text, method.__name__
    assert session.frames() == []


def test_two_objects_share_one_sdk_and_keep_the_interpreter(session):
    first, second = session.sdk.accounting, session.sdk.accounting
    assert first is not second
    session.sim.command("set_scenario", name="delay", options={"seconds": 0.4, "oprn": "WktXBFTXAcc"})

    with Ticker() as ticker:
        before = ticker.count
        assert first.inventories(session.account).is_success
        during = ticker.count - before
    assert during <= 5  # a tick or two at the edges of the call, none during it

    results = []
    threads = [threading.Thread(target=lambda acc=acc: results.append(acc.inventories(session.account)))
               for acc in (first, second)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [r.is_success for r in results] == [True, True]
    # One call at a time: each reply came before the next request was read.
    frames = session.frames("WktXBFTXAcc")[-2:]
    assert frames[1]["time"] >= frames[0]["time"] + 0.4
