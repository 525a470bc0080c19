"""Quick start: log in, place a limit order, watch its reports and fills, change it, cancel it,
run a few queries and log out.

The gateway address and the login come from the environment:

    ZELVO_GATEWAY_URL   the gateway's wss:// address
    ZELVO_PERSONAL_ID   your personal ID
    ZELVO_PASSWORD      your login password
    ZELVO_CERT_PATH     your PKCS#12 certificate file
    ZELVO_CERT_PASS     the certificate file's password

`make demo` runs this script against the project's gateway simulator (examples/run_demo.py).
"""
import os
import queue
import sys

from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce, version

# Pushes and events arrive on the SDK's listener thread. The callbacks only hand them over to
# the main thread, which prints them in the order they came.
arrivals = queue.Queue()


# Each callback gets (error text or None, record or None); events get (code, message) as texts.
def on_order(error, order):
    arrivals.put(("order report", error or f"{order.order_no} {order.buy_sell} {order.stock_no} "
                                           f"{order.quantity} @ {order.price}, status {order.status}"))


def on_order_changed(error, order):
    arrivals.put(("order changed", error or f"{order.order_no} price {order.after_price}, "
                                            f"open quantity {order.after_qty}, status {order.status}"))


def on_filled(error, fill):
    arrivals.put(("fill", error or f"{fill.order_no} {fill.filled_qty} shares @ {fill.filled_price}"))


def on_event(code, message):
    arrivals.put(("event", f"{code} {message}"))


def show_arrivals(until, timeout=5.0):
    """Prints pushes and events as they arrive, up to the first whose "kind text" starts with
    `until`."""
    while True:
        try:
            kind, text = arrivals.get(timeout=timeout)
        except queue.Empty:
            print(f"  (no {until!r} within {timeout} s)")
            return
        print(f"  <- {kind + ':':<15}{text}")
        if f"{kind} {text}".startswith(until):
            return


def check(result, what):
    """Stops the demo when a call failed; returns its data otherwise."""
    if not result.is_success:
        sys.exit(f"{what} failed: {result.message}")
    return result.data


print("SDK version", version())

# 1. Connect. The constructor opens the connection at once.
sdk = CoreSDK(os.environ["ZELVO_GATEWAY_URL"])
sdk.set_on_order(on_order)
sdk.set_on_order_changed(on_order_changed)
sdk.set_on_filled(on_filled)
sdk.set_on_event(on_event)

# 2. Log in with the certificate; the result lists the trading accounts.
accounts = check(sdk.login(os.environ["ZELVO_PERSONAL_ID"], os.environ["ZELVO_PASSWORD"],
                           os.environ["ZELVO_CERT_PATH"], os.environ["ZELVO_CERT_PASS"]), "login")
print(f"\nLogged in: {len(accounts)} accounts")
for account in accounts:
    print(f"  branch {account.branch_no}, account {account.account} ({account.account_type})")
account = accounts[0]
show_arrivals(until="event 200")  # "logged in"

# 3. Place a limit order: buy 2000 shares of 2881 at 66.
stock = sdk.stock
order = Order(buy_sell=BSAction.Buy, symbol="2881", price="66", quantity=2000,
              market_type=MarketType.Common, price_type=PriceType.Limit,
              time_in_force=TimeInForce.ROD, order_type=OrderType.Stock, user_def="demo")
print("\nPlacing:", order)
placed = check(stock.place_order(account, order), "place_order")
print(f"Placed as order {placed.order_no} (sequence {placed.seq_no}), status {placed.status}")
show_arrivals(until="fill")  # its order report, then a fill of half of it

# 4. Change the price of what is still open, then cancel the rest.
change = stock.make_modify_price_obj(placed, "65.5")
repriced = check(stock.modify_price(account, change), "modify_price")
print(f"\nRepriced {repriced.order_no}: price {repriced.after_price}")
show_arrivals(until="order changed")

cancelled = check(stock.cancel_order(account, placed), "cancel_order")
print(f"\nCancelled {cancelled.order_no}: open quantity {cancelled.after_qty}, status {cancelled.status}")
show_arrivals(until="order changed")

# 5. A few queries.
print("\nToday's orders:")
for result in check(stock.get_order_results(account), "get_order_results"):
    print(f"  {result.order_no} {result.stock_no} {result.buy_sell} ordered {result.quantity}, "
          f"filled {result.filled_qty}, open {result.after_qty}, status {result.status}")

print("\nFills:")
for fill in check(stock.filled_history(account), "filled_history"):
    print(f"  {fill.order_no} {fill.stock_no} {fill.filled_qty} @ {fill.filled_price}")

print("\nInventories:")
for item in check(sdk.accounting.inventories(account), "inventories"):
    print(f"  {item.stock_no} {item.order_type}: {item.today_qty} shares, {item.tradable_qty} tradable")

balance = check(sdk.accounting.bank_remain(account), "bank_remain")
print(f"\nBank balance: {balance.balance} {balance.currency}, available {balance.available_balance}")

print("\nA full result, as str() prints it:")
print(sdk.accounting.bank_remain(account))

# 6. Log out.
print("\nLogged out:", sdk.logout())
show_arrivals(until="event 302")  # "manual disconnect"
