"""Orders kept like a gateway keeps them: place, cancel, change, batches and their pushes.

"SetXBFTXOrd" places ("_oxtp" "0"), cancels ("30"), reprices ("15") or resizes ("20") one order;
"BatXBFTXOrd" does the same for many ("10", "30", "15", "20") or lists batches ("120") and the
orders of one batch ("100"). Every order lives in the simulator's ``OrderBook`` under its
sequence number ("txse", what batches name) and its order number ("comm", what single changes
name), stored in the 32-key wire form of an order result, which is what replies and pushes carry.

A single call answers with the order under "XBFTXORD"; a batch with its rows under
"XBFTXORDS"/"XBFTXORDS" (a refused row carries its cause in "txec" and status 90). A refused
single call, or a whole batch call switched to fail, gets a failing "TAStatus" and no order data.
After the reply the calling connection gets pushes: an order report ("_oxtp" 0) for each placed
order, an order change (the request's "_oxtp") for each change, and fills by the fill rule.

Settings (``GatewaySimulator.set_orders``; control command "set_orders"):

- ``fill``: "none" (default) leaves orders open; "full" fills each new order at once with one
  fill push; "partial" fills half of it (rounded down to the order's unit) with one fill push.
- ``refuse``: symbol -> cause; new orders for that symbol are refused with that cause.
- ``fail``: call -> cause; the whole call fails with that cause. Calls: place, cancel,
  modify_price, modify_quantity, batch_place, batch_cancel, batch_modify_price,
  batch_modify_quantity, batch_list, batch_detail.
- ``pushes``: False sends no pushes at all (default True).
- ``price``: the fill price of orders without a price of their own (default 100.0).

A new order must carry its keys with the kinds a client writes (codes as texts, "txsh" an
integer, "txpr" a text or null) and a "clor" of at most 10 bytes of UTF-8, the width of the
gateway's field; anything else is refused with a cause that names the key.
"""
from __future__ import annotations

import copy
import datetime as _dt
import threading

from . import Reply, handler
from .. import frames

CALLS = ("place", "cancel", "modify_price", "modify_quantity", "batch_place", "batch_cancel",
         "batch_modify_price", "batch_modify_quantity", "batch_list", "batch_detail")
FILL_RULES = ("none", "full", "partial")
USER_DEF_BYTES = 10

# Order status codes ("txst") the simulator writes.
STATUS_OPEN = 10
STATUS_CANCELLED = 30
STATUS_PARTLY_FILLED = 40
STATUS_FILLED = 50
STATUS_REFUSED = 90

MARKET_PRICE_TYPE = 10  # the "txpt" code of a market order
PRICE_TYPES = {"0", "1", "2", "10", "21"}
NEW_ORDER_CODES = {
    "lino": {"0", "20", "30"},
    "losh": {"1", "2"},
    "txpt": PRICE_TYPES,
    "txcn": {"0", "10", "20"},
    "txtr": {"0", "3", "4", "6", "10"},
}
BATCH_FIXED = {"domn": "1", "sbdm": "0", "lino": "0", "sess": "0"}


def default_order_settings() -> dict:
    return {"fill": "none", "refuse": {}, "fail": {}, "pushes": True, "price": 100.0}


class Refusal(Exception):
    """A request the gateway refuses; the text is the cause it reports."""


def _time_text() -> str:
    return _dt.datetime.now().strftime("%H%M%S%f")[:9]


def _number(text):
    """A branch text as the JSON number replies carry (the text itself when it is not one)."""
    try:
        return int(text)
    except (TypeError, ValueError):
        return text


def _text(params: dict, key: str, *, allowed=None) -> str:
    if key not in params:
        raise Refusal(f"missing key {key}")
    value = params[key]
    if not isinstance(value, str):
        raise Refusal(f"{key} is not a text")
    if allowed is not None and value not in allowed:
        raise Refusal(f"unknown code {key}={value}")
    return value


def _integer(params: dict, key: str) -> int:
    if key not in params:
        raise Refusal(f"missing key {key}")
    value = params[key]
    if isinstance(value, bool) or not isinstance(value, int):
        raise Refusal(f"{key} is not an integer")
    return value


def _price(value, key: str) -> float:
    try:
        price = float(value)
    except (TypeError, ValueError):
        raise Refusal(f"{key} is not a price") from None
    if price != price or price < 0:
        raise Refusal(f"{key} is not a price")
    return price


class OrderBook:
    """Orders and batches of one simulator. Thread safety: every method takes ``_lock``."""

    def __init__(self):
        self._lock = threading.RLock()
        self.settings = default_order_settings()
        self.orders: dict[str, dict] = {}  # seq no -> wire order result
        self.by_order_no: dict[str, str] = {}  # order no -> seq no
        self.batches: list[dict] = []  # {"_oxtp", "date", "comp", "sett", "txse", "orders"}
        self._next_seq = 0
        self._next_batch = 0
        self._next_fill = 0

    # -- settings and inspection (any thread) -----------------------------------------------

    def configure(self, **settings) -> dict:
        unknown = set(settings) - set(default_order_settings())
        if unknown:
            raise ValueError(f"unknown order settings: {', '.join(sorted(unknown))}")
        if "fill" in settings and settings["fill"] not in FILL_RULES:
            raise ValueError(f"fill must be one of {', '.join(FILL_RULES)}")
        bad = set(settings.get("fail") or {}) - set(CALLS)
        if bad:
            raise ValueError(f"unknown calls in fail: {', '.join(sorted(bad))}")
        with self._lock:
            for key, value in settings.items():
                self.settings[key] = dict(value or {}) if key in ("refuse", "fail") else value
            return self.current_settings()

    def reset(self) -> dict:
        with self._lock:
            self.__init__()
            return self.current_settings()

    def current_settings(self) -> dict:
        with self._lock:
            return copy.deepcopy(self.settings)

    def snapshot(self) -> dict:
        with self._lock:
            return {"settings": copy.deepcopy(self.settings),
                    "orders": [copy.deepcopy(o) for o in self.orders.values()],
                    "batches": copy.deepcopy(self.batches)}

    def current_order(self, order_no: str) -> dict | None:
        """The wire order result numbered ``order_no`` ("comm") as it stands now, or None."""
        with self._lock:
            seq_no = self.by_order_no.get(order_no)
            order = self.orders.get(seq_no) if seq_no is not None else None
            return copy.deepcopy(order) if order is not None else None

    def failure(self, call: str) -> str | None:
        with self._lock:
            return self.settings["fail"].get(call)

    # -- order changes (loop thread) --------------------------------------------------------

    def place(self, params: dict, account: dict) -> tuple[dict, list]:
        """Places one new order; returns (order, pushes) or raises Refusal."""
        lino = _text(params, "lino", allowed=NEW_ORDER_CODES["lino"])
        sess = params.get("sess", "0")
        if sess not in ("0", "1"):
            raise Refusal(f"unknown code sess={sess}")
        codes = {k: _text(params, k, allowed=NEW_ORDER_CODES[k])
                 for k in ("losh", "txpt", "txcn", "txtr")}
        symbol = _text(params, "symb")
        if "txpr" not in params:
            raise Refusal("missing key txpr")
        raw_price = params["txpr"]
        if raw_price is not None and not isinstance(raw_price, str):
            raise Refusal("txpr is not a text")
        price = None if raw_price is None else _price(raw_price, "txpr")
        quantity = _integer(params, "txsh")
        if quantity < 1:
            raise Refusal(f"txsh must be at least 1, got {quantity}")
        user_def = params.get("clor")
        if user_def is not None:
            if not isinstance(user_def, str):
                raise Refusal("clor is not a text")
            if len(user_def.encode("utf-8")) > USER_DEF_BYTES:
                raise Refusal(f"clor longer than {USER_DEF_BYTES} bytes")
        with self._lock:
            cause = self.settings["refuse"].get(symbol)
            if cause is not None:
                raise Refusal(cause)
            self._next_seq += 1
            seq_no = f"{self._next_seq:08d}"
            order_no = f"A{self._next_seq:04d}"
            unit = 1 if lino == "20" else 1000
            order = {
                "_oxtp": 0, "domn": _number(account["domn"]), "date": frames.gateway_date(),
                "lino": int(lino), "sess": int(sess), "txse": seq_no,
                "comp": _number(account["comp"]), "sett": account["sett"], "comm": order_no,
                "asty": 1, "mark": "TSE", "symb": symbol, "losh": int(codes["losh"]),
                "txpt": int(codes["txpt"]), "txpr": price, "txsh": quantity,
                "txcn": int(codes["txcn"]), "txst": STATUS_OPEN, "txtr": int(codes["txtr"]),
                "ttpt": int(codes["txpt"]), "txvp": price, "txun": unit, "txvs": quantity,
                "txex": 0, "txem": 0, "ttov": quantity, "ttor": price, "tttm": _time_text(),
            }
            if price is None:
                for key in ("txpr", "txvp", "ttor"):
                    del order[key]
            if user_def is not None:
                order["clor"] = user_def
            self.orders[seq_no] = order
            self.by_order_no[order_no] = seq_no
            placed = dict(order)  # the reply and the report show the order before any fill
            pushes = [("order", dict(placed))] + self._fill_by_rule(order)
            return placed, pushes

    def _fill_by_rule(self, order: dict) -> list:
        rule = self.settings["fill"]
        if rule == "none":
            return []
        remaining = order["txvs"]
        quantity = remaining if rule == "full" else remaining // 2 // order["txun"] * order["txun"]
        if quantity <= 0:
            return []
        price = order.get("txvp")
        if price is None:
            price = float(self.settings["price"])
        self._next_fill += 1
        filled = order["txex"] + quantity
        order["txex"] = filled
        order["txem"] += int(round(quantity * price))
        order["txvs"] = remaining - quantity
        order["txst"] = STATUS_FILLED if order["txvs"] == 0 else STATUS_PARTLY_FILLED
        fill = {"date": order["date"], "comp": order["comp"], "sett": order["sett"],
                "comm": order["comm"], "symb": order["symb"], "losh": order["losh"],
                "txtr": order["txtr"], "txse": order["txse"], "fxse": f"F{self._next_fill:05d}",
                "agpr": round(order["txem"] / filled, 4), "agsh": quantity, "fxpr": price,
                "fxtm": _time_text()}
        if "clor" in order:
            fill["clor"] = order["clor"]
        return [("fill", fill)]

    def _find(self, *, seq_no=None, order_no=None) -> dict:
        if order_no is not None:
            seq_no = self.by_order_no.get(order_no)
            if seq_no is None:
                raise Refusal(f"no order with comm={order_no}")
        order = self.orders.get(seq_no)
        if order is None:
            raise Refusal(f"no order with txse={seq_no}")
        if order["txst"] == STATUS_CANCELLED:
            raise Refusal("order already cancelled")
        if order["txvs"] == 0:
            raise Refusal("order already filled")
        return order

    def _changed(self, order: dict, oxtp: int) -> tuple[dict, list]:
        order["_oxtp"] = oxtp
        order["tttm"] = _time_text()
        return dict(order), [("order_change", dict(order))]

    def cancel(self, *, seq_no=None, order_no=None) -> tuple[dict, list]:
        with self._lock:
            order = self._find(seq_no=seq_no, order_no=order_no)
            order["ttov"] = order["txvs"]
            order["txvs"] = 0
            order["txst"] = STATUS_CANCELLED
            return self._changed(order, 30)

    def modify_price(self, new_price, new_price_type, *, seq_no=None,
                     order_no=None) -> tuple[dict, list]:
        if new_price is None and new_price_type is None:
            raise Refusal("neither ttra nor ttpt")
        if new_price is not None and not isinstance(new_price, str):
            raise Refusal("ttra is not a text")
        if new_price_type is not None and new_price_type not in PRICE_TYPES:
            raise Refusal(f"unknown code ttpt={new_price_type}")
        price = None if new_price is None else _price(new_price, "ttra")
        with self._lock:
            order = self._find(seq_no=seq_no, order_no=order_no)
            if new_price_type is not None:
                if (int(new_price_type) == MARKET_PRICE_TYPE) != (
                        order["txpt"] == MARKET_PRICE_TYPE):
                    raise Refusal("a market order's price type cannot change")
                order["ttpt"] = int(new_price_type)
            if "txvp" in order:
                order["ttor"] = order["txvp"]
            if price is not None:
                order["txvp"] = price
            return self._changed(order, 15)

    def modify_quantity(self, new_quantity, *, seq_no=None, order_no=None) -> tuple[dict, list]:
        if isinstance(new_quantity, bool) or not isinstance(new_quantity, int):
            raise Refusal("ttva is not an integer")
        with self._lock:
            order = self._find(seq_no=seq_no, order_no=order_no)
            if not 0 <= new_quantity < order["txvs"]:
                raise Refusal(f"ttva must be below the open quantity {order['txvs']}")
            order["ttov"] = order["txvs"]
            order["txvs"] = new_quantity
            if new_quantity == 0:
                order["txst"] = STATUS_CANCELLED
            return self._changed(order, 20)

    def refused_row(self, account: dict, cause: str, seq_no: str | None = None) -> dict:
        row = {"_oxtp": None, "domn": _number(account["domn"]), "date": frames.gateway_date(),
               "lino": 0, "sess": 0, "txse": seq_no or "", "comp": _number(account["comp"]),
               "sett": account["sett"], "txst": STATUS_REFUSED, "txec": cause,
               "tttm": _time_text()}
        return row

    def add_batch(self, oxtp: int, account: dict, seq_nos: list[str]) -> str:
        with self._lock:
            self._next_batch += 1
            batch_no = f"B{self._next_batch:07d}"
            self.batches.append({"_oxtp": oxtp, "date": frames.gateway_date(),
                                 "comp": _number(account["comp"]), "sett": account["sett"],
                                 "txse": batch_no, "orders": list(seq_nos)})
            return batch_no

    def batch_rows(self, date, comp, sett) -> list[dict]:
        with self._lock:
            return [{k: b[k] for k in ("_oxtp", "date", "comp", "sett", "txse")}
                    for b in self.batches
                    if b["date"] == date and b["comp"] == comp and b["sett"] == sett]

    def batch_orders(self, date, batch_no, comp, sett) -> list[dict] | None:
        with self._lock:
            for b in self.batches:
                if (b["date"], b["txse"], b["comp"], b["sett"]) == (date, batch_no, comp, sett):
                    return [dict(self.orders[s]) for s in b["orders"] if s in self.orders]
            return None


# --- handlers ----------------------------------------------------------------------------------

def _book(ctx) -> OrderBook:
    return ctx.sim.orders


def _account(params: dict) -> dict:
    return {"comp": _text(params, "comp"), "sett": _text(params, "sett"),
            "domn": _text(params, "domn")}


def _publish(ctx, pushes: list) -> None:
    """Hands the fills and the current state of every touched order to the shared order book,
    which the order and fill queries read."""
    desk, book = _book(ctx), ctx.sim.book
    for kind, body in pushes:
        if kind == "fill":
            book.add_fill(body)
    touched = {body.get("comm") for kind, body in pushes if kind != "fill"}
    for order_no in touched:
        if not isinstance(order_no, str):
            continue
        current = desk.current_order(order_no)
        if current is None:
            continue
        if book.update_order(order_no, **current) is None:
            book.add_order(current)


def _after(ctx, pushes: list):
    """Publishes the outcome to the shared book, then sends the pushes to the calling connection
    once the reply has gone."""
    _publish(ctx, pushes)
    if not pushes or not _book(ctx).current_settings()["pushes"]:
        return None
    conn = ctx.connection

    def send() -> None:
        for kind, body in pushes:
            conn.send_text(frames.render(frames.notify_header(kind), body))
    return send


SINGLE_CALLS = {"0": "place", "30": "cancel", "15": "modify_price", "20": "modify_quantity"}


@handler("SetXBFTXOrd")
def single_order(ctx):
    book = _book(ctx)
    params = ctx.params if isinstance(ctx.params, dict) else {}
    call = SINGLE_CALLS.get(params.get("_oxtp"))
    if call is None:
        return ctx.fail(f"unknown _oxtp {params.get('_oxtp')!r} for SetXBFTXOrd")
    cause = book.failure(call)
    if cause is not None:
        return ctx.fail(cause)
    try:
        account = _account(params)
        if call == "place":
            order, pushes = book.place(params, account)
        else:
            order_no = _text(params, "comm")
            for key in ("txse", "date", "asty", "symb"):
                _text(params, key)
            if call == "cancel":
                order, pushes = book.cancel(order_no=order_no)
            elif call == "modify_price":
                order, pushes = book.modify_price(params.get("ttra"), params.get("ttpt"),
                                                  order_no=order_no)
            else:
                order, pushes = book.modify_quantity(_integer(params, "ttva"),
                                                     order_no=order_no)
    except Refusal as e:
        return ctx.fail(str(e))
    return Reply(body=ctx.ok(1, XBFTXORD=order), after=_after(ctx, pushes))


BATCH_CALLS = {"10": "batch_place", "30": "batch_cancel", "15": "batch_modify_price",
               "20": "batch_modify_quantity", "120": "batch_list", "100": "batch_detail"}
# Per-order keys of a batch place.
BATCH_ORDER_KEYS = ("lino", "sess", "losh", "symb", "txpt", "txpr", "txsh", "txcn", "txtr",
                    "clor")


def _batch_size(params: dict, base: str) -> int:
    n = 0
    while f"{base}{n + 1}" in params:
        n += 1
    return n


def _batch_reply(ctx, rows: list, pushes: list):
    return Reply(body=ctx.ok(len(rows), XBFTXORDS={"XBFTXORDS": rows}),
                 after=_after(ctx, pushes))


@handler("BatXBFTXOrd")
def batch_order(ctx):
    reply = _batch_order(ctx)
    body = reply.body if isinstance(reply, Reply) else reply
    # The gateway marks every batch reply, failing ones too, as the batch function's.
    body["TASystem"] = {"oprn": "BatXBFTXOrd"}
    return reply


def _batch_order(ctx):
    book = _book(ctx)
    params = ctx.params if isinstance(ctx.params, dict) else {}
    oxtp = params.get("_oxtp")
    call = BATCH_CALLS.get(oxtp)
    if call is None:
        return ctx.fail(f"unknown _oxtp {oxtp!r} for BatXBFTXOrd")
    cause = book.failure(call)
    if cause is not None:
        return ctx.fail(cause)
    try:
        account = _account(params)
        if call == "batch_list":
            rows = book.batch_rows(_text(params, "date"), _number(account["comp"]),
                                   account["sett"])
            return _batch_reply(ctx, rows, [])
        if call == "batch_detail":
            rows = book.batch_orders(_text(params, "date"), _text(params, "txse"),
                                     _number(account["comp"]), account["sett"])
            if rows is None:
                return ctx.fail(f"no batch with txse={params['txse']}")
            return _batch_reply(ctx, rows, [])
        if call != "batch_place":
            for key, value in BATCH_FIXED.items():
                if params.get(key) != value:
                    raise Refusal(f"{key} must be {value!r}")
    except Refusal as e:
        return ctx.fail(str(e))
    rows, pushes, seq_nos = [], [], []
    n = _batch_size(params, "symb" if call == "batch_place" else "txse")
    for i in range(1, n + 1):
        seq_no = params.get(f"txse{i}")
        try:
            if call == "batch_place":
                item = {k: params[f"{k}{i}"] for k in BATCH_ORDER_KEYS if f"{k}{i}" in params}
                order, more = book.place(item, account)
            elif not isinstance(seq_no, str):
                raise Refusal(f"txse{i} is not a text")
            elif call == "batch_cancel":
                order, more = book.cancel(seq_no=seq_no)
            elif call == "batch_modify_price":
                order, more = book.modify_price(params.get(f"ttra{i}"), params.get(f"ttpt{i}"),
                                                seq_no=seq_no)
            else:
                order, more = book.modify_quantity(params.get(f"ttva{i}"), seq_no=seq_no)
        except Refusal as e:
            rows.append(book.refused_row(account, str(e),
                                         seq_no if isinstance(seq_no, str) else None))
            continue
        rows.append(order)
        pushes += more
        seq_nos.append(order["txse"])
    book.add_batch(int(oxtp), account, seq_nos)
    return _batch_reply(ctx, rows, pushes)
