"""The end of a program and os.fork() with a logged-in CoreSDK: each case runs as its own
interpreter process under a hard time limit, so a hang fails its test instead of stopping the
suite. The exit cases run on every CPython 3.10+ found on the machine (finalization differs
between versions)."""
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import _zelvo_qiv
from test_core_sdk import FILL
from test_module import other_interpreters
from trading_session import fresh, trading_sim  # noqa: F401

CLOSED = "Unable to make method calls because underlying connection is closed"

# Logs in with the certificate of argv[2:5] on the gateway of argv[1]; `stock`, `account` and
# `order` are ready for an order.
PRELUDE = textwrap.dedent("""
    import sys
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    url, personal_id, cert_path, cert_pass = sys.argv[1:5]
    sdk = CoreSDK(url)
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    stock = sdk.stock
    order = Order(BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, "66")
""")

PLACE_WHILE_FINALIZING = textwrap.dedent("""
    import atexit, os, sys

    class Placer:
        # Keeps what it needs: the module's globals may be gone when it runs.
        def __init__(self, stock, account, order):
            self.stock, self.account, self.order, self.write = stock, account, order, os.write

        def place(self):
            result = self.stock.place_order(self.account, self.order)
            text = result.data.order_no if result.is_success else result.message
            self.write(1, f"placed {result.is_success} {text}\\n".encode())

    class PlaceOnDelete(Placer):
        __del__ = Placer.place

    if sys.argv[5] == "atexit":
        # Registered before the import: runs after the module's own exit hook.
        atexit.register(lambda: placer.place())
""") + PRELUDE + textwrap.dedent("""
    placer = (Placer if sys.argv[5] == "atexit" else PlaceOnDelete)(stock, account, order)
    print("exiting", flush=True)
""")

FOLLOW_UP_IN_CALLBACK = PRELUDE + textwrap.dedent("""
    import threading, time

    reacting = threading.Event()

    def on_order(error, record):
        if reacting.is_set():
            return
        reacting.set()
        stock.place_order(account, order)  # answered a second after the program has ended

    sdk.set_on_order(on_order)
    print("ready", flush=True)
    assert reacting.wait(10)
    time.sleep(0.2)
    print("exiting", flush=True)
""")


def interpreters():
    return [sys.executable] + other_interpreters()


def run_script(session, tmp_path, source, *args, python=sys.executable, timeout=30, stdin_ready=None):
    """Runs `source` with the session's gateway and certificate as its first arguments; returns
    (return code, stdout, stderr), or fails the test when the process outlives `timeout`."""
    script = tmp_path / "script.py"
    script.write_text(source)
    user = session.sim.pki.user()
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_zelvo_qiv.__file__))
    run = subprocess.Popen([python, "-W", "ignore::DeprecationWarning", str(script), session.sim.url,
                            user.personal_id, str(user.file), user.password, *map(str, args)],
                           cwd=tmp_path, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        if stdin_ready:
            if run.stdout.readline() != "ready\n":
                run.kill()
                pytest.fail(f"the script did not start: {run.communicate()}")
            stdin_ready()
        out, err = run.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        run.kill()
        out, err = run.communicate()
        pytest.fail(f"the process hung; stdout {out!r}, stderr {err!r}")
    return run.returncode, out, err


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("when", ["atexit", "del"])
def test_place_order_while_the_interpreter_finalizes(fresh, tmp_path, python, when):
    """An exit handler that runs after the module's own, or a destructor run by the
    finalization, places an order: the finalizing thread gets its result and the process ends."""
    code, out, err = run_script(fresh, tmp_path, PLACE_WHILE_FINALIZING, when, python=python)
    assert (code, out, err) == (0, "exiting\nplaced True A0001\n", "")


@pytest.mark.parametrize("python", interpreters())
def test_exit_while_a_callback_waits_in_place_order(fresh, tmp_path, python):
    """A callback reacts to an order report with an order the gateway answers only after the
    program has ended: exit does not wait for it, and nothing runs Python after finalization."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.0, "oprn": "SetXBFTXOrd"})
    code, out, err = run_script(fresh, tmp_path, FOLLOW_UP_IN_CALLBACK, python=python, timeout=20,
                                stdin_ready=lambda: fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"}))
    assert (code, out, err) == (0, "exiting\n", "")


FORK_CHILDREN = PRELUDE + textwrap.dedent("""
    import gc, os, threading, time

    def busy(*args):
        time.sleep(0.002)  # inside the callback without the interpreter lock: forks land here

    sdk.set_on_order(busy)
    sdk.set_on_filled(busy)
    print("ready", flush=True)
    mode, count = sys.argv[5], int(sys.argv[6])
    outcomes = []
    for _ in range(count):
        pid = os.fork()
        if pid == 0:
            if mode == "place":
                result = stock.place_order(account, order)
                print("child", result.is_success, result.message, flush=True)
                print("child", sdk.logout(), flush=True)
                result = sdk.login(personal_id, "pw", cert_path, cert_pass)
                print("child", result.is_success, result.message, flush=True)
            elif mode == "drop":
                del sdk, stock
                gc.collect()
            sys.exit(0)  # the normal way out: exit hooks and finalization run
        deadline = time.monotonic() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                outcomes.append(os.waitstatus_to_exitcode(status))
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                outcomes.append("hung")
                break
            time.sleep(0.005)
        time.sleep(0.01)
    print("outcomes", outcomes, flush=True)
    # The parent's connection is untouched by what the children did.
    result = stock.place_order(account, order)
    print("parent", result.is_success, flush=True)
""")


@pytest.fixture
def pushes_flowing(fresh):
    stop = threading.Event()

    def pusher():
        while not stop.is_set():
            fresh.sim.push("order", {"_oxtp": 0, "txen": "E", "txec": "x" * 50})
            fresh.sim.push("fill", FILL)
            time.sleep(0.002)

    feeder = threading.Thread(target=pusher)
    yield feeder.start
    stop.set()
    if feeder.is_alive():
        feeder.join(10)


@pytest.mark.parametrize("mode, count, child_lines", [
    ("exit", 20, []),
    ("drop", 5, []),
    ("place", 3, [f"child False {CLOSED}", "child True", f"child False {CLOSED}"]),
])
def test_forked_children_exit_at_once(fresh, tmp_path, pushes_flowing, mode, count, child_lines):
    """Children forked while pushes reach a callback exit normally and at once, whether they
    keep, drop or use the inherited CoreSDK; its calls fail at once there."""
    code, out, err = run_script(fresh, tmp_path, FORK_CHILDREN, mode, count, timeout=240,
                                stdin_ready=pushes_flowing)
    assert code == 0, (out, err)
    lines = out.splitlines()
    assert f"outcomes {[0] * count}" in lines, out
    assert [line for line in lines if line.startswith("child")] == child_lines * count
    assert lines[-1] == "parent True"
