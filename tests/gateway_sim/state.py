"""The simulator's trading state: the orders and fills the gateway knows, per simulator instance.

One ``OrderBook`` per ``GatewaySimulator`` (``sim.book``). The order handlers add and change
orders and fills in it; the order and fill queries answer from it. Rows are kept in their wire
form (the 32-key order object of an order reply, the 14-key fill object of a fill reply), so a
query hands them out unchanged and a test can compare them with what the client decoded.

Tests seed it directly (``sim.book.add_order(order_row(...))``) or over the control channel
(``add_orders``, ``add_fills``, ``clear_book``, ``book``). Every method takes the book's own lock,
so handlers (on the simulator's loop) and tests (on their threads) may use it at the same time;
the rows handed out are copies.
"""
from __future__ import annotations

import copy
import threading

from . import frames


def order_row(**keys) -> dict:
    """An order in wire form: a common-lot stock buy of 2330 today, with ``keys`` over it.

    A key given as None is left out (the gateway leaves out absent optional keys).
    """
    row = {
        "_oxtp": 0, "domn": 1, "date": frames.gateway_date(), "lino": 0, "sess": 0,
        "txse": "00001", "comp": 6460, "sett": "9801234", "comm": "A0001", "asty": 0,
        "mark": "TAIEX", "symb": "2330", "losh": 1, "txpt": 0, "txpr": 580.0, "txsh": 1000,
        "txcn": 0, "txst": 10, "txtr": 0, "ttpt": 0, "txvp": 580.0, "txun": 1000, "txvs": 1000,
        "txex": 0, "txem": 0, "ttov": 1000, "ttor": 580.0, "clor": "", "tttm": "090001000",
    }
    row.update(keys)
    return {k: v for k, v in row.items() if v is not None}


def fill_row(**keys) -> dict:
    """A fill in wire form: 1000 shares of 2330 bought today, with ``keys`` over it.

    A key given as None is left out.
    """
    row = {
        "date": frames.gateway_date(), "comp": 6460, "sett": "9801234", "comm": "A0001",
        "symb": "2330", "losh": 1, "txtr": 0, "txse": "00001", "clor": "", "fxse": "F0001",
        "agpr": 580.0, "agsh": 1000, "fxpr": 580.0, "fxtm": "090002000",
    }
    row.update(keys)
    return {k: v for k, v in row.items() if v is not None}


def same_account(row: dict, branch, account) -> bool:
    """Whether ``row`` ("comp" a number, "sett" a text) belongs to the requested account block.

    The request carries "comp" and "sett" as texts; a request without them matches every row.
    """
    if account is not None and row.get("sett") != account:
        return False
    if branch is not None and str(row.get("comp")) != str(branch):
        return False
    return True


def in_range(row: dict, date, date1) -> bool:
    """Whether the row's "date" lies from ``date`` to ``date1`` (just ``date`` without date1).

    Dates are eight-digit texts and compare as texts; a missing bound matches everything.
    """
    day = row.get("date")
    if not isinstance(day, str):
        return True
    if isinstance(date, str) and day < date:
        return False
    end = date1 if isinstance(date1, str) else date
    if isinstance(end, str) and day > end:
        return False
    return True


class OrderBook:
    """Orders and fills in arrival order; every method is safe from any thread."""

    def __init__(self):
        self._lock = threading.Lock()
        self._orders: list[dict] = []
        self._fills: list[dict] = []

    def add_order(self, row: dict) -> dict:
        with self._lock:
            self._orders.append(copy.deepcopy(row))
            return copy.deepcopy(row)

    def add_fill(self, row: dict) -> dict:
        with self._lock:
            self._fills.append(copy.deepcopy(row))
            return copy.deepcopy(row)

    def update_order(self, order_no: str, **keys) -> dict | None:
        """Changes the keys of the order numbered ``order_no`` ("comm"); returns it, or None."""
        with self._lock:
            for row in self._orders:
                if row.get("comm") == order_no:
                    row.update(keys)
                    return copy.deepcopy(row)
            return None

    def find_order(self, order_no: str) -> dict | None:
        with self._lock:
            for row in self._orders:
                if row.get("comm") == order_no:
                    return copy.deepcopy(row)
            return None

    def orders(self, *, branch=None, account=None, date=None, date1=None) -> list[dict]:
        with self._lock:
            return [copy.deepcopy(r) for r in self._orders
                    if same_account(r, branch, account) and in_range(r, date, date1)]

    def fills(self, *, branch=None, account=None, date=None, date1=None) -> list[dict]:
        with self._lock:
            return [copy.deepcopy(r) for r in self._fills
                    if same_account(r, branch, account) and in_range(r, date, date1)]

    def clear(self) -> None:
        with self._lock:
            self._orders.clear()
            self._fills.clear()

    def snapshot(self) -> dict:
        with self._lock:
            return {"orders": copy.deepcopy(self._orders), "fills": copy.deepcopy(self._fills)}
