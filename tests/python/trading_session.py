"""Fixtures of the Stock and Accounting tests: one simulator process per test module (over TLS,
reset before each test) and a fresh CoreSDK per test, logged in with the test certificate.

The simulator runs in a child process: the module keeps the interpreter lock during most of its
gateway calls, so a simulator on a thread of this interpreter could not answer them.
"""
from __future__ import annotations

import os
import threading
import time
from dataclasses import dataclass, field

import pytest

from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
from gateway_sim.process import SimulatorProcess

ACCOUNT_NO = "9801234"  # the first trading account of the simulator's default login rows


class Recorder:
    """A callback that records its arguments; wait_for(predicate) blocks until they fit."""

    def __init__(self):
        self.calls = []
        self._changed = threading.Condition()

    def __call__(self, *args):
        with self._changed:
            self.calls.append(args)
            self._changed.notify_all()

    def wait_for(self, predicate, timeout=10.0):
        with self._changed:
            assert self._changed.wait_for(lambda: predicate(self.calls), timeout), self.calls
            return list(self.calls)

    def wait(self, count, timeout=10.0):
        return self.wait_for(lambda calls: len(calls) >= count, timeout)


@dataclass
class Session:
    sdk: CoreSDK
    sim: SimulatorProcess
    account: object = None
    on_order: Recorder = field(default_factory=Recorder)
    on_order_changed: Recorder = field(default_factory=Recorder)
    on_filled: Recorder = field(default_factory=Recorder)
    on_event: Recorder = field(default_factory=Recorder)

    def login(self):
        user = self.sim.pki.user()
        result = self.sdk.login(user.personal_id, "pw", str(user.file), user.password)
        assert result.is_success, result.message
        self.account = next(a for a in result.data if a.account == ACCOUNT_NO)
        return self.account

    def frames(self, oprn=None):
        """The frames received since the test began, optionally only those of one function code."""
        frames = self.sim.frames()
        return [f for f in frames if oprn is None or (f.get("header") or {}).get("_oprn") == oprn]


def limit_order(symbol="2881", quantity=2000, price="66", **overrides):
    values = dict(buy_sell=BSAction.Buy, symbol=symbol, quantity=quantity, market_type=MarketType.Common,
                  price_type=PriceType.Limit, time_in_force=TimeInForce.ROD, order_type=OrderType.Stock,
                  price=price)
    values.update(overrides)
    return Order(**values)


@pytest.fixture(scope="module")
def trading_sim(gateway_pki):
    previous = os.environ.get("SSL_CERT_FILE")
    os.environ["SSL_CERT_FILE"] = str(gateway_pki.ca)
    sim = SimulatorProcess.start(gateway_pki, tls=True)
    sim.pki = gateway_pki
    yield sim
    sim.stop()
    if previous is None:
        os.environ.pop("SSL_CERT_FILE", None)
    else:
        os.environ["SSL_CERT_FILE"] = previous


@pytest.fixture
def fresh(trading_sim, tmp_path, monkeypatch):
    """A connected CoreSDK that has not logged in, its callbacks recording; the simulator reset."""
    monkeypatch.chdir(tmp_path)  # the SDK writes ./log
    monkeypatch.setenv("SSL_CERT_FILE", str(trading_sim.pki.ca))
    for command in ("reset_orders", "reset_queries", "clear_book", "clear_scenario", "clear_replies",
                    "reset_login"):
        trading_sim.command(command)
    sdk = CoreSDK(trading_sim.url)
    trading_sim.command("clear")  # record only what the test sends
    session = Session(sdk, trading_sim)
    sdk.set_on_order(session.on_order)
    sdk.set_on_order_changed(session.on_order_changed)
    sdk.set_on_filled(session.on_filled)
    sdk.set_on_event(session.on_event)
    yield session
    sdk.set_on_order(None)
    sdk.set_on_order_changed(None)
    sdk.set_on_filled(None)
    sdk.set_on_event(None)


@pytest.fixture
def session(fresh):
    """As `fresh`, logged in with the test certificate; `account` is account 9801234."""
    fresh.login()
    fresh.sim.command("clear")
    return fresh


class Ticker:
    """A Python thread that counts while it gets the interpreter: shows whether a call lets
    other Python threads run."""

    def __init__(self):
        self.count = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.count += 1
            time.sleep(0.001)

    def __enter__(self):
        self._thread.start()
        time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
