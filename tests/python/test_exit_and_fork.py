"""The end of a program, os.fork() and Ctrl-C with a logged-in CoreSDK: each case runs as its own
interpreter process, killed once it falls silent for its time limit, so a hang fails its test
instead of stopping the suite. The exit and Ctrl-C cases run on every CPython 3.10+ found on the
machine (finalization and signal handling differ between versions)."""
import base64
import glob
import os
import signal
import sys
import textwrap
import threading
import time

import pytest

import _zelvo_qiv
from script_harness import SCRIPT_HELPERS, Script
from test_core_sdk import FILL
from test_module import other_interpreters
from trading_session import fresh, trading_sim  # noqa: F401

CLOSED = "Unable to make method calls because underlying connection is closed"

# Logs in with the certificate of argv[2:5] on the gateway of argv[1]; `stock`, `account` and
# `order` are ready for an order.
PRELUDE = textwrap.dedent("""
    import os, sys
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    url, personal_id, cert_path, cert_pass = sys.argv[1:5]
    sdk = CoreSDK(url)
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    stock = sdk.stock
    order = Order(BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, "66")

    def say(line):  # one write, whole, whichever threads write meanwhile
        os.write(1, (line + "\\n").encode())
""")

PLACE_WHILE_FINALIZING = textwrap.dedent("""
    import atexit, os, sys

    class Placer:
        # Keeps what it needs: the module's globals may be gone when it runs.
        def __init__(self, stock, account, order):
            self.stock, self.account, self.order, self.write = stock, account, order, os.write
            self.method = sys.argv[6]

        def place(self):
            if self.method == "place_order":
                result = self.stock.place_order(self.account, self.order)
                text = result.data.order_no if result.is_success else result.message
            else:
                result = self.stock.get_order_results(self.account)
                text = len(result.data) if result.is_success else result.message
            self.write(1, f"{self.method} {result.is_success} {text}\\n".encode())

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


# Prefixed to every script: SIGINT as a Python started from a terminal has it, whatever the test
# run inherited. A job started in the background by a script, and some job runners, start with
# SIGINT ignored (or blocked), and Python leaves it so.
AS_FROM_A_TERMINAL = ("import signal\n"
                      "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
                      "signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})\n")


def run_script(session, tmp_path, source, *args, python=sys.executable, timeout=30, stdin_ready=None):
    """Runs `source` with the session's gateway and certificate as its first arguments; returns
    (return code, stdout, stderr), or fails the test when the script falls silent for `timeout`
    seconds (a hang: every line it writes, progress() included, restarts the limit; see
    script_harness). stdin_ready(run), when given, runs once the script says "ready"."""
    script = tmp_path / "script.py"
    script.write_text(AS_FROM_A_TERMINAL + SCRIPT_HELPERS + source)
    user = session.sim.pki.user()
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_zelvo_qiv.__file__))
    run = Script([python, "-W", "ignore::DeprecationWarning", str(script), session.sim.url, user.personal_id,
                  str(user.file), user.password, *map(str, args)], timeout, cwd=tmp_path, env=env)
    late = f" (killed, silent for {timeout} s)"
    try:
        if stdin_ready:
            if (line := run.stdout.readline()) != "ready\n":
                run.kill()
                hung = late if run.hung.is_set() else ""
                pytest.fail(f"the script{hung} did not start: it wrote {line!r}, then {run.finish()}")
            try:
                stdin_ready(run)
            except AssertionError as failure:  # show what the script said of it
                hung = late if run.hung.is_set() else ""
                run.kill()
                _, out, err = run.finish()
                raise AssertionError(f"{failure}; the script{hung} wrote {out!r}, stderr {err!r}") from None
        code, out, err = run.finish()
    finally:
        run.kill()  # a check that failed otherwise leaves none running
    if run.hung.is_set():
        pytest.fail(f"the process hung{late}; stdout {out!r}, stderr {err!r}")
    return code, out, err


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("when", ["atexit", "del"])
@pytest.mark.parametrize("method, shown", [("place_order", "A0001"), ("get_order_results", "0")])
def test_calls_while_the_interpreter_finalizes(fresh, tmp_path, python, when, method, shown):
    """An exit handler that runs after the module's own, or a destructor run by the
    finalization, places an order or runs a query: the finalizing thread gets its result and
    the process ends. The replies come late enough that the call's wait looks for Ctrl-C on
    the way."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 0.3})
    code, out, err = run_script(fresh, tmp_path, PLACE_WHILE_FINALIZING, when, method, python=python)
    assert (code, out, err) == (0, f"exiting\n{method} True {shown}\n", "")


@pytest.mark.parametrize("python", interpreters())
def test_exit_while_a_callback_waits_in_place_order(fresh, tmp_path, python):
    """A callback reacts to an order report with an order the gateway answers only after the
    program has ended: exit does not wait for it, and nothing runs Python after finalization."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.0, "oprn": "SetXBFTXOrd"})
    code, out, err = run_script(fresh, tmp_path, FOLLOW_UP_IN_CALLBACK, python=python, timeout=20,
                                stdin_ready=lambda run: fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"}))
    assert (code, out, err) == (0, "exiting\n", "")


CALL_AFTER_EXIT_BEGAN = PRELUDE + textwrap.dedent("""
    import os, threading, time
    from _zelvo_qiv import _testing

    calls = {"get_order_results": lambda: stock.get_order_results(account),
             "batch_place_order": lambda: stock.batch_place_order(account, [order]),
             "place_order": lambda: stock.place_order(account, order)}
    call = calls[sys.argv[5]]
    inside = threading.Event()

    def on_order(error, record):
        if inside.is_set():
            return
        inside.set()
        while not _testing.interpreter_closing():  # the program has ended and exit has begun
            time.sleep(0.01)
        result = call()  # the gateway answers none of these
        os.write(1, f"{result.is_success} {result.message}\\n".encode())

    sdk.set_on_order(on_order)
    print("ready", flush=True)
    assert inside.wait(10)
    print("exiting", flush=True)
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("method", ["get_order_results", "batch_place_order", "place_order"])
def test_a_call_a_callback_begins_after_exit_began_fails_at_once(fresh, tmp_path, python, method):
    """A callback running when the program ends starts a call once exit has begun: the call
    does not go to the gateway, fails at once, and exit goes on."""
    def no_reply_then_push(run):
        fresh.sim.command("set_scenario", name="no_reply")
        fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"})

    code, out, err = run_script(fresh, tmp_path, CALL_AFTER_EXIT_BEGAN, method, python=python, timeout=20,
                                stdin_ready=no_reply_then_push)
    assert (code, out, err) == (0, f"exiting\nFalse {CLOSED}\n", "")


# In a child: each call on the inherited CoreSDK, and what came of it.
CHILD_CALLS = textwrap.dedent("""
    def child_calls():
        calls = [("place_order", lambda: stock.place_order(account, order)),
                 ("get_order_results", lambda: stock.get_order_results(account)),
                 ("login", lambda: sdk.login(personal_id, "pw", cert_path, cert_pass)),
                 ("logout", sdk.logout)]
        for name, call in calls:
            try:
                result = call()
                print("child", name, result.is_success, result.message, flush=True)
            except ValueError as e:
                print("child", name, "ValueError", e, flush=True)
""")

# Waits for child `pid` at most 10 s: its exit code, or "hung" (the child is then killed).
WAIT_FOR_CHILD = textwrap.dedent("""
    def wait_for_child(pid):
        deadline = time.monotonic() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                return "hung"
            time.sleep(0.005)
""")

CHILD_LINES = [f"child place_order False {CLOSED}", f"child get_order_results False {CLOSED}",
               f"child login False {CLOSED}", f"child logout ValueError {CLOSED}"]

FORK_CHILDREN = PRELUDE + CHILD_CALLS + WAIT_FOR_CHILD + textwrap.dedent("""
    import gc, os, threading, time

    def busy(*args):
        time.sleep(0.002)  # inside the callback without the interpreter lock: forks land here

    sdk.set_on_order(busy)
    sdk.set_on_filled(busy)
    print("ready", flush=True)
    mode, count = sys.argv[5], int(sys.argv[6])
    outcomes = []
    for _ in range(count):
        say("burst")
        sys.stdin.readline()  # sent: the connection's thread is taking them in
        pid = os.fork()
        if pid == 0:
            if mode == "call":
                child_calls()
            elif mode == "drop":
                del sdk, stock
                gc.collect()
            sys.exit(0)  # the normal way out: exit hooks and finalization run
        outcomes.append(wait_for_child(pid))
        progress()
    say("forks done")
    print("outcomes", outcomes, flush=True)
    # The parent's connection is untouched by what the children did.
    result = stock.place_order(account, order)
    print("parent", result.is_success, flush=True)
""")


# How the pushes of pushes_flowing come: streams of order reports and fills in turn, one push a
# millisecond, about a thousand a second in all. Pushes arrive all the while a script works, and a
# callback slower than a millisecond always finds more waiting. Each push is logged: at the
# socket's full speed a test's directory grew by gigabytes a minute.
FLOW = {"count": 100, "interval": 0.001}
ORDER_REPORT = {"_oxtp": 0, "txen": "E{seq}", "txec": "x" * 50}  # a push's body, numbered


@pytest.fixture
def pushes_flowing(fresh):
    """Starts, given the running script, order reports and fills flowing to every connection
    until the test ends (FLOW)."""
    stop = threading.Event()
    failed = []

    def pusher():
        # Every open connection gets them, the session's own too, until the test ends.
        try:
            while not stop.is_set():
                fresh.sim.command("push_stream", kind="order", body=ORDER_REPORT, **FLOW)
                fresh.sim.command("push_stream", kind="fill", body=dict(FILL, comm="A{seq}"), **FLOW)
        except BaseException as e:  # reported by the test's teardown, not lost on the thread
            failed.append(e)

    feeder = threading.Thread(target=pusher)
    yield lambda run: feeder.start()
    stop.set()
    if feeder.ident is not None:
        feeder.join(30)
        assert not feeder.is_alive(), "the pusher did not stop"
    if failed:
        raise failed[0]


# The burst the script asks for before each fork: so many pushes that the connection's thread is
# still taking them in when the script forks, the listener meanwhile in a callback. A steady stream
# of a thousand pushes a second (pushes_flowing) left those threads idle at most forks: a child
# that freed the inherited CoreSDK (and so waited for a lock a parent thread held at the fork) hung
# in 2 runs of 18. With bursts, a few children in a hundred hang: 400 forks find it in every run.
BURST_SIZE = 200


def bursts_before_forks(session, said):
    """Serves a FORK_CHILDREN script: a burst of pushes at the socket's full speed, order reports
    and fills in turn, each time it asks, until its forks are done. What else it says meanwhile
    (its children's lines) goes to `said`."""
    def serve(run):
        bursts = 0
        while (line := run.stdout.readline()) not in ("forks done\n", ""):
            if line != "burst\n":
                said.append(line)
                continue
            bursts += 1
            kind, body = ("order", ORDER_REPORT) if bursts % 2 else ("fill", dict(FILL, comm="A{seq}"))
            session.sim.command("push_stream", kind=kind, body=body, count=BURST_SIZE, interval=0)
            run.stdin.write("sent\n")
            run.stdin.flush()
    return serve


@pytest.mark.parametrize("mode, count, child_lines", [
    # The listener's visits go on meanwhile: a child forked while it made or deleted a thread
    # state hung in os.fork() about once in a thousand.
    ("exit", 400, []),
    # Dropping it while a parent thread held one of its locks at the fork hung a few children in
    # a hundred.
    ("drop", 400, []),
    ("call", 3, CHILD_LINES),
])
def test_forked_children_exit_at_once(fresh, tmp_path, mode, count, child_lines):
    """Children forked while pushes pour in and reach a callback exit normally and at once,
    whether they keep, drop or use the inherited CoreSDK; its calls fail at once there."""
    said = []
    code, out, err = run_script(fresh, tmp_path, FORK_CHILDREN, mode, count, timeout=60,
                                stdin_ready=bursts_before_forks(fresh, said))
    assert code == 0, (said, out, err)
    lines = [line.rstrip("\n") for line in said] + out.splitlines()
    assert f"outcomes {[0] * count}" in lines, out
    assert [line for line in lines if line.startswith("child")] == child_lines * count
    assert lines[-1] == "parent True"


FORK_WHILE_A_THREAD_CALLS = PRELUDE + CHILD_CALLS + WAIT_FOR_CHILD + textwrap.dedent("""
    import gc, os, threading, time

    placed = []
    placing = threading.Thread(target=lambda: placed.append(stock.place_order(account, order)))
    print("ready", flush=True)
    placing.start()
    sys.stdin.readline()  # the order has reached the gateway, which answers it 3 s later
    outcomes = []
    for _ in range(3):
        pid = os.fork()
        if pid == 0:
            child_calls()
            del sdk, stock
            gc.collect()
            sys.exit(0)
        outcomes.append(wait_for_child(pid))
    print("outcomes", outcomes, flush=True)
    placing.join()
    print("parent", placed[0].is_success, flush=True)
""")


def test_child_forked_while_a_thread_waits_in_a_call(fresh, tmp_path):
    """The main thread forks while another thread waits in place_order, holding the SDK's lock:
    in the child every call on the inherited CoreSDK fails at once and dropping it returns; the
    parent's order goes through."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 3.0, "oprn": "SetXBFTXOrd"})

    def order_sent(run):
        deadline = time.monotonic() + 10
        while not fresh.frames("SetXBFTXOrd"):
            assert time.monotonic() < deadline, "the order never reached the gateway"
            time.sleep(0.01)
        run.stdin.write("go\n")
        run.stdin.flush()

    code, out, err = run_script(fresh, tmp_path, FORK_WHILE_A_THREAD_CALLS, timeout=60, stdin_ready=order_sent)
    assert code == 0, (out, err)
    lines = out.splitlines()
    assert [line for line in lines if line.startswith("child")] == CHILD_LINES * 3
    assert lines[-2:] == ["outcomes [0, 0, 0]", "parent True"]


FORK_IN_CALLBACK = PRELUDE + WAIT_FOR_CHILD + textwrap.dedent("""
    import os, threading, time

    mode = sys.argv[5]
    forked = []
    reports = 0
    changed = threading.Condition()

    def on_order(error, record):
        global reports
        if not forked:
            forked.append(os.fork())
            if forked[0] == 0:
                os.write(1, b"child in callback\\n")
                if mode == "SystemExit":
                    raise SystemExit(3)
                if mode == "ValueError":
                    raise ValueError("raised in the child")
                return
        with changed:
            reports += 1
            changed.notify_all()

    sdk.set_on_order(on_order)
    print("ready", flush=True)
    with changed:
        assert changed.wait_for(lambda: reports, 10)
    print("child", wait_for_child(forked[0]), flush=True)
    # The parent's listener goes on delivering.
    with changed:
        seen = reports
        assert changed.wait_for(lambda: reports > seen + 10, 10)
    print("parent delivers", flush=True)
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("mode", ["return", "SystemExit", "ValueError"])
def test_fork_inside_a_callback(fresh, tmp_path, pushes_flowing, python, mode):
    """A callback forks: in the child the callback returns or raises, and the child ends with it
    as a child forked from a Python thread ends with that thread; the parent goes on."""
    code, out, err = run_script(fresh, tmp_path, FORK_IN_CALLBACK, mode, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert code == 0, (out, err)
    assert out.splitlines() == ["child in callback", "child 0", "parent delivers"]


INTERRUPTED_CALL = PRELUDE + textwrap.dedent("""
    import signal, time
    from _zelvo_qiv import _testing

    method, handler = sys.argv[5:7]
    calls = {"place_order": lambda: stock.place_order(account, order),
             "get_order_results": lambda: stock.get_order_results(account)}
    if handler == "raising":
        def on_sigint(signum, frame):
            # Runs once the call has let go of the SDK: the handler may use it.
            raise RuntimeError(f"handled; placed {stock.place_order(account, order).is_success}")
        signal.signal(signal.SIGINT, on_sigint)
    elif handler == "returning":
        signal.signal(signal.SIGINT, lambda signum, frame: print("handler ran", flush=True))
    print("ready", flush=True)
    try:
        result = calls[method]()  # the gateway answers it a second and a half late
        print("returned", result.is_success, result.message, flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, e, flush=True)
    print("waiting calls", _testing.waiting_calls(sdk), flush=True)
    time.sleep(2)  # the late reply arrives meanwhile
    print("next call", calls[method]().is_success, flush=True)
""")

OPRN = {"place_order": "SetXBFTXOrd", "get_order_results": "GetXBFTXOrd"}


def program_log_lines(directory):
    return [base64.b64decode(line).decode() for path in glob.glob(str(directory / "log" / "program.log.*"))
            for line in open(path).read().split()]


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("method, handler, outcome", [
    ("place_order", "default", ["raised KeyboardInterrupt "]),
    ("get_order_results", "default", ["raised KeyboardInterrupt "]),
    ("place_order", "raising", ["raised RuntimeError handled; placed True"]),
    ("get_order_results", "returning",
     ["handler ran", "returned False The wait for the reply was interrupted"]),
])
def test_ctrl_c_ends_a_call_waiting_for_the_gateway(fresh, tmp_path, python, method, handler, outcome):
    """SIGINT while the main thread waits for a reply: the call gives up, its request is
    withdrawn and the Python SIGINT handler runs once the SDK is free (its exception is the
    call's); the late reply is logged as one no call waits for, and the next call works."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.5, "oprn": OPRN[method]})

    def interrupt_when_sent(run):
        deadline = time.monotonic() + 10
        while not fresh.frames(OPRN[method]):
            assert time.monotonic() < deadline, "the request never reached the gateway"
            time.sleep(0.01)
        time.sleep(0.2)
        run.send_signal(signal.SIGINT)

    code, out, err = run_script(fresh, tmp_path, INTERRUPTED_CALL, method, handler, python=python, timeout=30,
                                stdin_ready=interrupt_when_sent)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == outcome + ["waiting calls 0", "next call True"]
    assert any("duplicate requestID" in line for line in program_log_lines(tmp_path))


ORDER_BESIDE_A_QUERY = PRELUDE + textwrap.dedent("""
    import threading

    mode = sys.argv[5]
    queried = threading.Event()

    def query():
        result = stock.get_order_results(account)
        say(f"query {result.is_success}")
        queried.set()

    if mode == "thread":
        threading.Timer(0.2, query).start()  # starts while the main thread waits for the order
    else:
        sdk.set_on_order(lambda error, record: queried.is_set() or query())
    say("ready")
    try:
        result = stock.place_order(account, order)  # the gateway answers it a second late
        say(f"order {result.is_success}")
    except KeyboardInterrupt:
        say("order KeyboardInterrupt")
    assert queried.wait(10)
""")


@pytest.mark.parametrize("mode, order", [("thread", "True"), ("callback", "True"),
                                         ("callback, then Ctrl-C", "KeyboardInterrupt")])
def test_main_thread_order_beside_another_threads_query(fresh, tmp_path, mode, order):
    """The main thread waits in place_order while a worker thread, or a callback on the
    listener, runs a query: the query waits for the order's turn, and both return, also when
    Ctrl-C ends the order's wait meanwhile."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.0, "oprn": "SetXBFTXOrd"})

    def push_when_sent(run):
        if mode != "thread":
            wait_for_frame(fresh, "SetXBFTXOrd")
            time.sleep(0.2)
            fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"})
            if mode.endswith("Ctrl-C"):
                time.sleep(0.2)
                run.send_signal(signal.SIGINT)

    code, out, err = run_script(fresh, tmp_path, ORDER_BESIDE_A_QUERY, mode.split(",")[0], timeout=20,
                                stdin_ready=push_when_sent)
    assert (code, err) == (0, ""), (out, err)
    assert sorted(out.splitlines()) == [f"order {order}", "query True"]


def wait_for_frame(session, oprn, count=1):
    deadline = time.monotonic() + 10
    while len(session.frames(oprn)) < count:
        assert time.monotonic() < deadline, f"no {oprn} reached the gateway"
        time.sleep(0.01)


ONE_DELIVERY = PRELUDE + textwrap.dedent("""
    import asyncio, os, signal, time

    method, mode = sys.argv[5:7]
    calls = {"place_order": lambda: stock.place_order(account, order),
             "get_order_results": lambda: stock.get_order_results(account)}
    deliveries = []
    if mode == "asyncio":
        loop = asyncio.new_event_loop()
        loop.add_signal_handler(signal.SIGINT, lambda: deliveries.append("cb"))
    else:
        wake_up, wake_up_write = os.pipe()
        os.set_blocking(wake_up, False)
        os.set_blocking(wake_up_write, False)
        signal.set_wakeup_fd(wake_up_write)
    say("ready")
    try:
        result = calls[method]()  # the gateway answers it a second and a half late
        say(f"returned {result.is_success} {result.message}")
    except KeyboardInterrupt:
        say("raised KeyboardInterrupt")
    time.sleep(0.3)  # a second delivery would come by now
    if mode == "asyncio":
        loop.run_until_complete(asyncio.sleep(0.3))
        say(f"deliveries {len(deliveries)}")
    else:
        say(f"wake-up bytes {len(os.read(wake_up, 100))}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("method, mode, outcome", [
    ("get_order_results", "asyncio", ["returned False The wait for the reply was interrupted", "deliveries 1"]),
    ("place_order", "default", ["raised KeyboardInterrupt", "wake-up bytes 1"]),
])
def test_one_ctrl_c_is_delivered_once(fresh, tmp_path, python, method, mode, outcome):
    """One SIGINT during a call reaches the program once: asyncio's signal handler runs once,
    and the default handler raises once and writes one wake-up byte."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.5, "oprn": OPRN[method]})

    def interrupt_when_sent(run):
        wait_for_frame(fresh, OPRN[method])
        time.sleep(0.2)
        run.send_signal(signal.SIGINT)

    code, out, err = run_script(fresh, tmp_path, ONE_DELIVERY, method, mode, python=python, timeout=30,
                                stdin_ready=interrupt_when_sent)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == outcome


CALLS_WAITING_THEIR_TURN = PRELUDE + textwrap.dedent("""
    import threading
    from _zelvo_qiv import _testing

    method, callers = sys.argv[5:7]
    own = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                OrderType.Stock, "500")
    calls = {"place_order": lambda: stock.place_order(account, own),
             "get_order_results": lambda: stock.get_order_results(account)}
    answered = []
    stop = threading.Event()

    def place_orders(*args):  # back to back until the main thread's call is over
        while not stop.is_set():
            result = stock.place_order(account, order)
            if not result.is_success:
                os.write(2, f"another caller's order failed: {result.message}\\n".encode())
                os._exit(3)
            answered.append(result)

    threads = [threading.Thread(target=place_orders)
               for _ in range({"a thread": 1, "a callback": 0, "four threads": 4}.get(callers, 3))]
    if "callback" in callers:
        sdk.set_on_order(lambda error, record: stop.is_set() or place_orders())
    say("ready")
    for thread in threads:
        thread.start()
    sys.stdin.readline()  # another caller holds the SDK, its order answered three seconds late
    say("calling")
    try:
        result = calls[method]()  # waits for its turn; SIGINT arrives meanwhile
        say(f"returned {result.is_success} {result.message}")
    except KeyboardInterrupt:
        say(f"KeyboardInterrupt after {len(answered)} answers")
    stop.set()
    for thread in threads:
        thread.join()
    say(f"waiting calls {_testing.waiting_calls(sdk)}")
""")


@pytest.mark.parametrize("method, callers", [
    ("place_order", "a thread"), ("get_order_results", "a callback"), ("place_order", "four threads"),
    ("get_order_results", "four threads"), ("place_order", "three threads and a callback")])
def test_ctrl_c_while_the_call_waits_for_its_turn(fresh, tmp_path, method, callers):
    """Other callers (threads, a callback on the listener, or both) place orders back to back
    while the main thread's call waits for its turn: a SIGINT makes it give way before the order
    in progress is answered, sending nothing, and raise KeyboardInterrupt; the other callers'
    orders all go through."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 3.0, "oprn": "SetXBFTXOrd"})

    def ctrl_c_while_waiting(run):
        if "callback" in callers:
            fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"})
        wait_for_frame(fresh, "SetXBFTXOrd")
        run.stdin.write("go\n")
        run.stdin.flush()
        assert run.stdout.readline() == "calling\n"
        time.sleep(0.3)
        fresh.sim.command("set_scenario", name="delay", options={"seconds": 0.3, "oprn": "SetXBFTXOrd"})
        run.send_signal(signal.SIGINT)

    code, out, err = run_script(fresh, tmp_path, CALLS_WAITING_THEIR_TURN, method, callers, timeout=30,
                                stdin_ready=ctrl_c_while_waiting)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt after 0 answers", "waiting calls 0"]
    assert not [frame for frame in fresh.frames("SetXBFTXOrd") if frame["params"].get("symb") == "2330"]
    assert fresh.frames("GetXBFTXOrd") == []


KEPT_BETWEEN_PUSHES = PRELUDE + textwrap.dedent("""
    import contextvars, decimal, threading

    local = threading.local()
    seen = contextvars.ContextVar("seen", default=0)
    lines = []
    done = threading.Event()

    def on_order(error, record):
        local.count = getattr(local, "count", 0) + 1
        precision = decimal.getcontext().prec
        decimal.getcontext().prec = 10 + local.count
        seen.set(seen.get() + 1)
        lines.append(f"local {local.count} precision {precision} context {seen.get()}")
        if len(lines) == 3:
            done.set()

    sdk.set_on_order(on_order)
    say("ready")
    assert done.wait(10)
    say("\\n".join(lines))
""")


def test_a_callbacks_thread_state_lives_between_pushes(fresh, tmp_path):
    """Pushes a while apart reach the callback on one listener thread: what the callback keeps
    per thread (threading.local, the decimal context, a context variable) is there at the next."""
    def push_slowly(run):
        for n in range(3):
            fresh.sim.push("order", {"_oxtp": 0, "txen": f"E{n}"})
            time.sleep(0.3)

    code, out, err = run_script(fresh, tmp_path, KEPT_BETWEEN_PUSHES, timeout=20, stdin_ready=push_slowly)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["local 1 precision 28 context 1", "local 2 precision 11 context 2",
                                "local 3 precision 12 context 3"]


CHILD_MAKES_ITS_OWN_SDK = PRELUDE + WAIT_FOR_CHILD + textwrap.dedent("""
    import os, threading, time

    def on_push_in_child(error, record):
        os.write(1, b"child push\\n")
        os._exit(0)  # not the end of its last thread: the connection's I/O thread lingers a while

    def in_child():
        global own
        own = CoreSDK(url)
        own.set_on_order(on_push_in_child)
        accounts = own.login(personal_id, "pw", cert_path, cert_pass)
        os.write(1, f"child login {accounts.is_success}\\n".encode())
        # The forking thread ends here; the next push reaches the child on its own listener.

    def fork():
        pid = os.fork()
        if pid == 0:
            in_child()
            return
        say(f"child {wait_for_child(pid)}")
        done.set()

    done = threading.Event()
    if sys.argv[5] == "callback":
        sdk.set_on_order(lambda error, record: done.is_set() or fork())
    else:
        threading.Thread(target=fork).start()
    say("ready")
    assert done.wait(20)
    say(f"parent {stock.get_order_results(account).is_success}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("where", ["callback", "thread"])
def test_a_forked_child_makes_its_own_sdk(fresh, tmp_path, python, where):
    """A child forked inside a callback, or from a Python thread, makes its own CoreSDK and logs
    in; once the forking thread has ended there, a push reaches the child's own callback."""
    def push_to_the_child(run):
        if where == "callback":
            fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"})  # the callback forks
        assert run.stdout.readline() == "child login True\n"
        time.sleep(0.3)
        fresh.sim.push("order", {"_oxtp": 0, "txen": "E2"})

    code, out, err = run_script(fresh, tmp_path, CHILD_MAKES_ITS_OWN_SDK, where, python=python, timeout=40,
                                stdin_ready=push_to_the_child)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["child push", "child 0", "parent True"]


CTRL_C_IN_A_CHILD = PRELUDE + WAIT_FOR_CHILD + textwrap.dedent("""
    import os, signal, threading, time

    def in_child():
        # The parent's main thread had the wake-up fd borrowed: the program's is back.
        os.write(1, f"child wake-up fd {signal.set_wakeup_fd(wake_up_write) == wake_up_write}\\n".encode())
        own = CoreSDK(url)
        own_account = own.login(personal_id, "pw", cert_path, cert_pass).data[0]
        threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
        try:
            own.stock.place_order(own_account, order)  # answered a second and a half late
            os.write(1, b"child returned\\n")
        except KeyboardInterrupt:
            os.write(1, b"child KeyboardInterrupt\\n")
        time.sleep(0.3)  # a second delivery would come by now
        os._exit(0)

    def fork():
        time.sleep(0.5)  # the main thread waits for its order's reply by now
        pid = os.fork()
        if pid == 0:
            in_child()
        say(f"child {wait_for_child(pid)}")

    wake_up, wake_up_write = os.pipe()
    os.set_blocking(wake_up_write, False)
    signal.set_wakeup_fd(wake_up_write)
    say("ready")
    forking = threading.Thread(target=fork)
    forking.start()
    say(f"parent {stock.place_order(account, order).is_success}")
    forking.join()
""")


def test_ctrl_c_in_a_child_forked_while_the_main_thread_waits(fresh, tmp_path):
    """A thread forks while the main thread waits in place_order (the call has borrowed the
    signal wake-up fd): the child has the program's wake-up fd back, and a call on its own
    CoreSDK gives way to one SIGINT, raised once, which leaves the parent's call alone."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 1.5, "oprn": "SetXBFTXOrd"})
    code, out, err = run_script(fresh, tmp_path, CTRL_C_IN_A_CHILD, timeout=30)
    assert (code, err) == (0, ""), (out, err)
    assert sorted(out.splitlines()) == ["child 0", "child KeyboardInterrupt", "child wake-up fd True", "parent True",
                                        "ready"]
