"""Ctrl-C while the program's own signal handling changes under a main-thread call: handlers that
re-arm SIGINT, handlers that chain to the one they replaced and are taken away again, SIGINT
ignored through sigaction with SA_SIGINFO, a fork in a handler run at a call's start, a storm of
SIGINTs and _thread.interrupt_main(). Each case runs as its own interpreter process, killed once it
falls silent for its time limit."""
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from test_exit_and_fork import PRELUDE, WAIT_FOR_CHILD, interpreters, run_script, wait_for_frame
from test_exit_and_fork import pushes_flowing  # noqa: F401
from trading_session import fresh, trading_sim  # noqa: F401

GO = textwrap.dedent("""
    say("ready")
    sys.stdin.readline()  # the gateway's scenario is set
""")


def send_line(run):
    run.stdin.write("go\n")
    run.stdin.flush()


def go_with_late_orders(run, session, *lines):
    """Orders answered a second late from now on; the script goes on, and says `lines` first."""
    session.sim.command("set_scenario", name="delay", options={"seconds": 1.0, "oprn": "SetXBFTXOrd"})
    send_line(run)
    for line in lines:
        assert run.stdout.readline() == line + "\n"


def ctrl_c_once_sent(run, session, oprn, count=1):
    """SIGINT a moment after the count-th request of `oprn` reached the gateway: the script's call
    waits for its reply by then."""
    wait_for_frame(session, oprn, count=count)
    time.sleep(0.2)
    run.send_signal(signal.SIGINT)


GRACEFUL_THEN_FORCED = PRELUDE + textwrap.dedent("""
    import signal

    def graceful(signum, frame):
        signal.signal(signal.SIGINT, signal.default_int_handler)  # a second Ctrl-C ends the clean-up
        say("cleaning up")
        try:
            stock.get_order_results(account)  # never answered
            say("clean-up returned")
        except KeyboardInterrupt:
            say("clean-up interrupted")

    signal.signal(signal.SIGINT, graceful)
""") + GO + textwrap.dedent("""
    result = stock.place_order(account, order)  # never answered; the first Ctrl-C ends its wait
    say(f"order {result.is_success} {result.message}")
""")


def test_a_handler_that_rearms_ctrl_c_gives_way_to_the_second(fresh, tmp_path):
    """The first Ctrl-C ends a call's wait; its handler re-arms SIGINT with the default handler
    and makes a clean-up call, which the second Ctrl-C ends."""
    def two_ctrl_c(run):
        fresh.sim.command("set_scenario", name="no_reply")
        send_line(run)
        wait_for_frame(fresh, "SetXBFTXOrd")
        run.send_signal(signal.SIGINT)
        assert run.stdout.readline() == "cleaning up\n"
        ctrl_c_once_sent(run, fresh, "GetXBFTXOrd")

    code, out, err = run_script(fresh, tmp_path, GRACEFUL_THEN_FORCED, timeout=20, stdin_ready=two_ctrl_c)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["clean-up interrupted", "order False The wait for the reply was interrupted"]


# From C, map makes its second call the moment the first returns, with no Python code between:
# a signal that arrived during the first has its Python handler run at the second call's start.
REARMED_AT_A_CALLS_START = PRELUDE + textwrap.dedent("""
    import signal

    place = type(stock).place_order

    def rearm(signum, frame):
        signal.signal(signal.SIGINT, signal.default_int_handler)
        say("re-armed")

    signal.signal(signal.SIGUSR1, rearm)
    signal.signal(signal.SIGINT, lambda signum, frame: say("replaced handler ran"))
""") + GO + textwrap.dedent("""
    try:
        # The first order is answered a second late, SIGUSR1 arriving meanwhile; the second never.
        list(map(place, [stock, stock], [account, account], [order, order]))
        say("returned")
    except KeyboardInterrupt:
        say("KeyboardInterrupt")
""")


def test_a_handler_run_at_a_calls_start_that_rearms_ctrl_c(fresh, tmp_path):
    """A signal handler run at a call's start re-arms SIGINT: the rest of that call gives way to
    Ctrl-C, through the handler now set."""
    def usr1_then_ctrl_c(run):
        go_with_late_orders(run, fresh)
        wait_for_frame(fresh, "SetXBFTXOrd")
        fresh.sim.command("set_scenario", name="no_reply")  # for the orders after the first
        run.send_signal(signal.SIGUSR1)
        ctrl_c_once_sent(run, fresh, "SetXBFTXOrd", count=2)

    code, out, err = run_script(fresh, tmp_path, REARMED_AT_A_CALLS_START, timeout=20, stdin_ready=usr1_then_ctrl_c)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["re-armed", "KeyboardInterrupt"]


# A handler run at a call's start makes a call of its own, which Ctrl-C ends; the call around it
# goes on. From C, map makes its second call the moment the first returns.
NESTED_CALL = PRELUDE + textwrap.dedent("""
    import signal

    place = type(stock).place_order
    wake_up, wake_up_write = os.pipe()
    os.set_blocking(wake_up, False)
    os.set_blocking(wake_up_write, False)
    signal.set_wakeup_fd(wake_up_write)

    def query(signum, frame):
        try:
            stock.get_order_results(account)  # never answered; Ctrl-C while it waits
            say("inner returned")
        except KeyboardInterrupt:
            say("inner KeyboardInterrupt")

    signal.signal(signal.SIGUSR1, query)
""") + GO + textwrap.dedent("""
    # Each order is answered a second late; SIGUSR1 arrives while the first waits.
    orders = list(map(place, [stock, stock], [account, account], [order, order]))
    say(f"orders {[result.is_success for result in orders]}")
    say(f"wake-up fd kept {signal.set_wakeup_fd(-1) == wake_up_write}, bytes {list(os.read(wake_up, 100))}")
""")


def test_a_call_made_by_a_handler_run_at_a_calls_start(fresh, tmp_path):
    """A signal handler run at a call's start makes a call of its own: Ctrl-C ends that one, and
    the call around it goes on to its reply. Each signal reaches the program's wake-up fd once."""
    def usr1_then_ctrl_c(run):
        fresh.sim.command("set_scenario", name="no_reply", options={"oprn": "GetXBFTXOrd"})
        go_with_late_orders(run, fresh)
        wait_for_frame(fresh, "SetXBFTXOrd")
        run.send_signal(signal.SIGUSR1)
        ctrl_c_once_sent(run, fresh, "GetXBFTXOrd")

    code, out, err = run_script(fresh, tmp_path, NESTED_CALL, timeout=20, stdin_ready=usr1_then_ctrl_c)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["inner KeyboardInterrupt", "orders [True, True]",
                                f"wake-up fd kept True, bytes [{int(signal.SIGUSR1)}, {int(signal.SIGINT)}]"]


CHAINED_DURING_A_CALL = PRELUDE + textwrap.dedent("""
    import faulthandler, os, signal, threading, time
    from _zelvo_qiv import _testing

    kind = sys.argv[5]
    wake_up, wake_up_write = os.pipe()
    os.set_blocking(wake_up, False)
    os.set_blocking(wake_up_write, False)
    signal.set_wakeup_fd(wake_up_write)  # one byte for each run of Python's own handler
    dumps = open("dumps.txt", "w")

    def chain():
        # Installed while the main thread waits: its "previous" is Python's own handler.
        if kind == "faulthandler":
            faulthandler.register(signal.SIGINT, file=dumps, all_threads=False, chain=True)
        else:
            _testing.chain_sigint()

    threading.Timer(0.3, chain).start()
""") + GO + textwrap.dedent("""
    say(f"first {stock.place_order(account, order).is_success}")  # answered a second late
    say("second")
    try:
        stock.place_order(account, order)  # Ctrl-C while it waits
        say("returned")
    except KeyboardInterrupt:
        say("KeyboardInterrupt")
    time.sleep(0.3)  # a second run of any handler would come by now
    dumps.flush()
    runs = os.path.getsize("dumps.txt") > 0 if kind == "faulthandler" else _testing.chained_runs()
    say(f"wake-up bytes {len(os.read(wake_up, 100))}, chained handler ran {runs}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("kind, runs", [("faulthandler", "True"), ("C library", "1")])
def test_a_handler_chained_during_a_call_then_ctrl_c_in_the_next(fresh, tmp_path, kind, runs, python):
    """While a call waits, another thread installs a handler that chains to the one it replaced
    (Python's own). One Ctrl-C in the next call then runs each handler of the chain once, writes
    one wake-up byte to the program's fd and raises one KeyboardInterrupt."""
    def ctrl_c_in_the_second_call(run):
        go_with_late_orders(run, fresh, "first True", "second")
        ctrl_c_once_sent(run, fresh, "SetXBFTXOrd", count=2)

    code, out, err = run_script(fresh, tmp_path, CHAINED_DURING_A_CALL, kind, python=python, timeout=20,
                                stdin_ready=ctrl_c_in_the_second_call)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt", f"wake-up bytes 1, chained handler ran {runs}"]


IGNORED_WITH_SIGINFO = PRELUDE + textwrap.dedent("""
    from _zelvo_qiv import _testing

    _testing.ignore_sigint_with_siginfo()
""") + GO + textwrap.dedent("""
    say(f"order {stock.place_order(account, order).is_success}")  # Ctrl-C while it waits: ignored
""")


def test_ctrl_c_ignored_through_sigaction_with_siginfo(fresh, tmp_path):
    """SIGINT set to SIG_IGN with SA_SIGINFO among the flags is ignored: the call runs to its
    reply."""
    def ctrl_c_while_waiting(run):
        go_with_late_orders(run, fresh)
        ctrl_c_once_sent(run, fresh, "SetXBFTXOrd")

    code, out, err = run_script(fresh, tmp_path, IGNORED_WITH_SIGINFO, timeout=20, stdin_ready=ctrl_c_while_waiting)
    assert (code, out, err) == (0, "order True\n", "")


FORK_AT_A_CALLS_START = PRELUDE + WAIT_FOR_CHILD + textwrap.dedent("""
    import functools, os, signal, threading, time

    parent = os.getpid()
    other = CoreSDK(url)
    other_account = other.login(personal_id, "pw", cert_path, cert_pass).data[0]
    children = []

    def fork(signum, frame):
        pid = os.fork()
        if pid:
            children.append(pid)

    signal.signal(signal.SIGUSR1, fork)
    holder = threading.Thread(target=lambda: stock.place_order(account, order))
""") + GO + textwrap.dedent("""
    # The other SDK's order is answered two seconds late; meanwhile SIGUSR1 arrives and a thread
    # places an order on `stock`, holding its SDK until it is answered, a moment after the other.
    # Then a query on `stock`, which keeps the interpreter lock: its start runs the handler.
    threading.Timer(0.3, os.kill, (parent, signal.SIGUSR1)).start()
    threading.Timer(0.6, holder.start).start()
    calls = [functools.partial(other.stock.place_order, other_account, order),
             functools.partial(stock.get_order_results, account)]
    results = list(map(functools.partial.__call__, calls))
    if os.getpid() != parent:
        os.write(1, f"child {results[1].is_success} {results[1].message}\\n".encode())
        os._exit(0)
    say(f"child {wait_for_child(children[0])}")
    say(f"parent {results[1].is_success}")
    holder.join()
""")


def test_a_fork_in_a_handler_run_at_a_calls_start(fresh, tmp_path):
    """A signal handler run at a call's start forks while another thread holds the SDK: in the
    child the call fails at once, as any call on an inherited CoreSDK does; the parent's goes on."""
    def go(run):
        fresh.sim.command("set_scenario", name="delay", options={"seconds": 2.0, "oprn": "SetXBFTXOrd"})
        send_line(run)

    code, out, err = run_script(fresh, tmp_path, FORK_AT_A_CALLS_START, timeout=30, stdin_ready=go)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == [
        "child False Unable to make method calls because underlying connection is closed", "child 0", "parent True"]


STORM = PRELUDE + textwrap.dedent("""
    import fcntl, signal, threading, time

    runs = []
    handler = lambda signum, frame: runs.append(signum)
    signal.signal(signal.SIGINT, handler)
    # A wake-up fd that fills while warn_on_full_buffer is on can hang CPython for good (its C
    # handler then takes a lock that a signal landing inside it takes again): the pipe is large
    # and a thread of its own keeps it drained until the storm is over.
    wake_up, wake_up_write = os.pipe2(os.O_NONBLOCK)
    fcntl.fcntl(wake_up_write, fcntl.F_SETPIPE_SZ, 1 << 20)
    signal.set_wakeup_fd(wake_up_write)
    outcomes = set()
    done = threading.Event()
    storm_over = threading.Event()

    def fail(text):
        os.write(2, (text + "\\n").encode())
        os._exit(3)

    def call_in():  # another thread's calls are not interrupted
        while not done.is_set():
            result = stock.get_order_results(account)
            if not result.is_success:
                fail(f"a worker's call failed: {result.message}")

    def on_order(error, record):  # nor a callback's
        result = stock.get_order_results(account)
        if not result.is_success:
            fail(f"a callback's call failed: {result.message}")

    def drain():
        try:
            return len(os.read(wake_up, 1 << 20))
        except BlockingIOError:
            return 0

    def keep_drained():
        while not storm_over.wait(0.005):
            drain()

    sdk.set_on_order(on_order)
    worker = threading.Thread(target=call_in)
    drainer = threading.Thread(target=keep_drained)
""") + GO + textwrap.dedent("""
    drainer.start()
    worker.start()
    while not runs:  # the storm begins
        time.sleep(0.001)
    deadline = time.monotonic() + 2
    rounds = 0
    # Two seconds of calls, and ten rounds at least: on a busy machine the handlers' runs can
    # take the main thread's whole two seconds before its first call.
    while time.monotonic() < deadline or rounds < 10:
        rounds += 1
        for call in (lambda: stock.place_order(account, order), lambda: stock.get_order_results(account)):
            result = call()
            outcomes.add(result.message if not result.is_success else "answered")
    done.set()
    worker.join()
    say("calm")
    sys.stdin.readline()  # the storm is over
    storm_over.set()
    drainer.join()
    time.sleep(0.2)
    drain()
    kept = signal.getsignal(signal.SIGINT) is handler
    answered = stock.get_order_results(account).is_success
    before = len(runs)
    os.kill(os.getpid(), signal.SIGINT)  # outside a call
    time.sleep(0.1)
    say(f"handler kept {kept}, ran {len(runs) - before}, wake-up bytes {drain()}")
    say(f"wake-up fd kept {signal.set_wakeup_fd(-1) == wake_up_write}, next call {answered}")
    say(f"outcomes {sorted(outcomes)}")
""")

# Sends SIGINT to the process of argv[1] in a tight loop for 5 ms of every 10, on the system's
# monotonic clock, so that every sender's bursts fall together. Without the pauses, senders with a
# core each starve the whole process, Python itself: on four cores its main thread ran a few dozen
# bytecodes a second, SDK or not, and a call took seconds.
SIGINT_SENDER = textwrap.dedent("""
    import os, signal, sys, time
    pid = int(sys.argv[1])
    while True:
        if int(time.monotonic() * 200) % 2:
            time.sleep(0.001)
        else:
            os.kill(pid, signal.SIGINT)
""")


@pytest.mark.parametrize("python", interpreters())
def test_a_storm_of_sigints_during_back_to_back_calls(fresh, tmp_path, python):
    """Two processes send SIGINT in bursts of tight loops while the main thread makes calls, another
    thread makes calls and a callback makes calls: nothing crashes, only the main thread's calls
    give way, and afterwards the program's handler and wake-up fd are in place and one SIGINT
    runs the handler once."""
    senders = []

    def storm(run):
        try:
            send_line(run)
            fresh.sim.push("order", {"_oxtp": 0, "txen": "E1"})
            senders.extend(subprocess.Popen([sys.executable, "-c", SIGINT_SENDER, str(run.pid)]) for _ in range(2))
            assert run.stdout.readline() == "calm\n"
        finally:
            for sender in senders:
                sender.kill()
                sender.wait()
        send_line(run)

    code, out, err = run_script(fresh, tmp_path, STORM, python=python, timeout=40, stdin_ready=storm)
    assert (code, err) == (0, ""), (out, err)
    lines = out.splitlines()
    assert lines[:2] == ["handler kept True, ran 1, wake-up bytes 1", "wake-up fd kept True, next call True"], out
    # Most of the storm's calls give way; some may be answered first.
    assert lines[2] in ("outcomes ['The wait for the reply was interrupted']",
                        "outcomes ['The wait for the reply was interrupted', 'answered']"), out


HANDLER_TAKEN_AWAY = PRELUDE + textwrap.dedent("""
    import faulthandler, signal, threading, time

    when = sys.argv[5]
    dumps = open("dumps.txt", "w")

    def register():
        faulthandler.register(signal.SIGINT, file=dumps, all_threads=False, chain=True)

    def unregister():
        faulthandler.unregister(signal.SIGINT)

    def change(action):  # from another thread, while the main thread's call waits or before it
        changing = threading.Timer(0.3 if when == "during calls" else 0, action)
        changing.start()
        if when == "between calls":
            changing.join()
        say(f"order {stock.place_order(account, order).is_success}")  # answered a second late
        changing.join()
""") + GO + textwrap.dedent("""
    change(register)
    change(unregister)
    try:
        stock.place_order(account, order)  # Ctrl-C while it waits
        say("returned")
    except KeyboardInterrupt:
        say("KeyboardInterrupt in a call")
    try:
        say("sleeping")
        time.sleep(10)  # Ctrl-C meanwhile
        say("slept")
    except KeyboardInterrupt:
        say("KeyboardInterrupt outside a call")
    dumps.close()
    say(f"dumped {os.path.getsize('dumps.txt') > 0}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("when", ["during calls", "between calls"])
def test_a_chaining_handler_registered_then_unregistered(fresh, tmp_path, when, python):
    """faulthandler registers a chaining SIGINT handler and unregisters it again, from another
    thread while calls wait or between calls: Ctrl-C then ends a call and, outside a call,
    raises KeyboardInterrupt."""
    def ctrl_c_in_and_out_of_a_call(run):
        go_with_late_orders(run, fresh, "order True", "order True")
        ctrl_c_once_sent(run, fresh, "SetXBFTXOrd", count=3)
        assert run.stdout.readline() == "KeyboardInterrupt in a call\n"
        assert run.stdout.readline() == "sleeping\n"
        time.sleep(0.2)
        run.send_signal(signal.SIGINT)

    code, out, err = run_script(fresh, tmp_path, HANDLER_TAKEN_AWAY, when, python=python, timeout=30,
                                stdin_ready=ctrl_c_in_and_out_of_a_call)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt outside a call", "dumped False"]


INTERRUPT_MAIN = PRELUDE + textwrap.dedent("""
    import _thread, threading
    from _zelvo_qiv import _testing
""") + GO + textwrap.dedent("""
    threading.Timer(0.3, _thread.interrupt_main).start()  # a watchdog thread
    try:
        result = stock.place_order(account, order)  # never answered
        say(f"returned {result.is_success}")
    except KeyboardInterrupt:
        say("KeyboardInterrupt")
    say(f"waiting calls {_testing.waiting_calls(sdk)}")
""")


@pytest.mark.parametrize("python", interpreters())
def test_interrupt_main_ends_a_call(fresh, tmp_path, python):
    """_thread.interrupt_main() from another thread while the main thread waits for a reply: the
    call gives up, its request withdrawn, and raises KeyboardInterrupt."""
    def go(run):
        fresh.sim.command("set_scenario", name="no_reply", options={"oprn": "SetXBFTXOrd"})
        send_line(run)

    code, out, err = run_script(fresh, tmp_path, INTERRUPT_MAIN, python=python, timeout=30, stdin_ready=go)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt", "waiting calls 0"]


# The program's wake-up pipe, set as the wake-up fd, and another pipe; read_all(read end) tells
# what one holds, as a list of numbers.
TWO_WAKE_UP_PIPES = textwrap.dedent("""
    program, program_write = os.pipe2(os.O_NONBLOCK)
    other, other_write = os.pipe2(os.O_NONBLOCK)
    signal.set_wakeup_fd(program_write)

    def read_all(read_end):
        try:
            return list(os.read(read_end, 100))
        except BlockingIOError:
            return []
""")


# A handler run at a call's start changes the wake-up fd, or trips SIGINT itself. From C, map
# makes its second call the moment the first returns: SIGUSR1 arrives during the first, and its
# handler runs at the second's start.
FD_CHANGED_AT_A_CALLS_START = PRELUDE + textwrap.dedent("""
    import signal
    from _zelvo_qiv import _testing

    case = sys.argv[5]
    place = type(stock).place_order
""") + TWO_WAKE_UP_PIPES + textwrap.dedent("""
    names = {program_write: "program's", other_write: "other", -1: "none"}
    handed = []

    def at_the_calls_start(signum, frame):
        handed.append(names.get(signal.set_wakeup_fd(-1 if case == "sets none" else other_write), "another"))

    # Tripping SIGINT, the handler of C code runs no Python code after it: SIGINT's handler has not
    # run when the call goes on.
    signal.signal(signal.SIGUSR1, _testing.trip_sigint if case == "trips SIGINT" else at_the_calls_start)
    signal.signal(signal.SIGUSR2, lambda signum, frame: None)
""") + GO + textwrap.dedent("""
    try:
        # The first order is answered a second late, SIGUSR1 arriving meanwhile; the second never.
        list(map(place, [stock, stock], [account, account], [order, order]))
        say("returned")
    except KeyboardInterrupt:
        say("KeyboardInterrupt")
    if case == "saves and restores":
        signal.set_wakeup_fd(program_write)  # what the handler was handed goes back
        assert stock.get_order_results(account).is_success
        signal.raise_signal(signal.SIGUSR2)
    fd = names.get(signal.set_wakeup_fd(-1), "another")
    say(f"handed {handed}, fd {fd}, program's bytes {read_all(program)}, other's {read_all(other)}")
""")


@pytest.mark.parametrize("case, last_line", [
    ("sets another", "handed [\"program's\"], fd other, program's bytes [10], other's [2]"),
    ("sets none", "handed [\"program's\"], fd none, program's bytes [10], other's []"),
    ("saves and restores", "handed [\"program's\"], fd program's, program's bytes [10, 12], other's [2]"),
    ("trips SIGINT", "handed [], fd program's, program's bytes [10, 2], other's []"),
])
def test_a_handler_run_at_a_calls_start_changes_the_wake_up_fd(fresh, tmp_path, case, last_line):
    """A handler run at a call's start sees the program's own wake-up fd and sets another, none,
    or one it later puts back: the rest of the call gives way to Ctrl-C, its byte goes to the fd
    the handler left, and that fd stays. A SIGINT the handler trips makes the call give way
    before it sends anything, its byte passed on once."""
    def usr1_then_ctrl_c(run):
        go_with_late_orders(run, fresh)
        wait_for_frame(fresh, "SetXBFTXOrd")
        fresh.sim.command("set_scenario", name="no_reply", options={"oprn": "SetXBFTXOrd"})  # the second
        run.send_signal(signal.SIGUSR1)
        if case != "trips SIGINT":
            ctrl_c_once_sent(run, fresh, "SetXBFTXOrd", count=2)

    code, out, err = run_script(fresh, tmp_path, FD_CHANGED_AT_A_CALLS_START, case, timeout=20,
                                stdin_ready=usr1_then_ctrl_c)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt", last_line]
    assert len(fresh.frames("SetXBFTXOrd")) == (1 if case == "trips SIGINT" else 2)


# Each main-thread call finds garbage waiting for the collector, the collector set to start at
# one of the call's first allocations, and a wake-up fd whose number the call before did not
# have. A worker places orders and the listener takes pushes meanwhile, both making garbage.
FINALIZERS_AROUND_CALLS = PRELUDE + textwrap.dedent("""
    import gc, signal, threading

    program, program_write = os.pipe2(os.O_NONBLOCK)
    programs = {program_write}  # every fd the program sets
    main = threading.main_thread()
    finalized = {"main": 0, "other": 0}
    done = threading.Event()

    class Garbage:
        def __init__(self):
            self.me = self

        def __del__(self):
            on_main = threading.current_thread() is main
            finalized["main" if on_main else "other"] += 1
            if on_main:
                seen = signal.set_wakeup_fd(-1)
                signal.set_wakeup_fd(seen)
                if seen not in programs:
                    say(f"a finalizer on the main thread ran with wake-up fd {seen}, not the program's")
                    os._exit(3)

    delivered = [0]  # pushes the listener has taken

    def on_order(err, res):
        delivered[0] += 1
        Garbage()

    sdk.set_on_order(on_order)

    def worker():
        while not done.is_set():
            Garbage()
            if not stock.place_order(account, order).is_success:
                say("the worker's order failed")
                os._exit(3)

    sys.setswitchinterval(0.5)  # the main thread keeps the lock from the threshold to the call
""") + GO + textwrap.dedent("""
    thread = threading.Thread(target=worker)
    thread.start()
    last = None
    pushed_during = 0  # calls in the middle of which the listener took pushes
    for attempt in range(300):
        fd = os.dup(program_write)  # the last call's fd is still open: another number
        programs.add(fd)
        signal.set_wakeup_fd(fd)
        if last is not None:
            os.close(last)
        last = fd
        garbage = [Garbage() for _ in range(20)]
        del garbage
        # Small tuples taken from their free list count for no collection: it is emptied, and
        # the collector set to start at the first or the second allocation after the call's
        # own arguments.
        hold = [(i,) for i in range(2500)]
        gc.set_threshold(gc.get_count()[0] + 1 + attempt % 2)
        before = delivered[0]
        assert stock.get_order_results(account).is_success
        pushed_during += delivered[0] != before
        gc.set_threshold(700)
        del hold
        progress()
    done.set()
    thread.join()
    gc.collect()
    say(f"finalized on the main thread {finalized['main'] > 0}, on others {finalized['other'] > 0}")
    say(f"pushes taken during a call in ten or more {pushed_during * 10 >= 300}")
""")


@pytest.mark.parametrize("python", interpreters())
def test_no_finalizer_runs_inside_a_calls_watch(fresh, tmp_path, pushes_flowing, python):
    """A collection can start at any allocation of the main thread, and its finalizers may make
    calls of their own: none runs while a call has the SDK's pipe in place of the program's
    wake-up fd (such a call would be deaf to Ctrl-C), whatever fd the program set. Pushes reach
    the listener in the middle of many of the calls."""
    def go(run):
        pushes_flowing(run)
        send_line(run)

    code, out, err = run_script(fresh, tmp_path, FINALIZERS_AROUND_CALLS, python=python, timeout=60,
                                stdin_ready=go)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["finalized on the main thread True, on others True",
                                "pushes taken during a call in ten or more True"]


# Signals raised by a thread of C code while the main thread waits for an order: a pattern of
# signals many times over, then SIGINT, whose handler returns. The order is never answered, or
# answered as soon as the last signal is raised. Then a call with no signal.
BURST = PRELUDE + textwrap.dedent("""
    import fcntl, signal, threading, time
    from _zelvo_qiv import _testing

    pattern = bytes(int(number) for number in sys.argv[5].split(","))
    rounds = int(sys.argv[6])
    program, program_write = os.pipe2(os.O_NONBLOCK)
    fcntl.fcntl(program_write, fcntl.F_SETPIPE_SZ, 1 << 20)
    signal.set_wakeup_fd(program_write)
    handled = []
    for number in set(pattern) | {signal.SIGINT}:
        signal.signal(number, lambda signum, frame: handled.append(signum))

    def program_bytes():
        try:
            return os.read(program, 1 << 21)
        except BlockingIOError:
            return b""

    def raise_them():  # while the main thread waits
        time.sleep(0.2)
        _testing.raise_signals(pattern, rounds, signal.SIGINT)
        while _testing.raising_signals():
            time.sleep(0.01)
        say("raised")
""") + GO + textwrap.dedent("""
    raiser = threading.Thread(target=raise_them)
    raiser.start()
    result = stock.place_order(account, order)
    raiser.join()
    say(f"order {'interrupted' if result.message == 'The wait for the reply was interrupted' else 'answered'}")
    got = program_bytes()
    say(f"bytes {len(got)}, in order {got == pattern * rounds + bytes([signal.SIGINT])}")
    say(f"next {stock.get_order_results(account).is_success}, bytes {len(program_bytes())}, "
        f"handlers ran {sorted(set(handled)) == sorted(set(pattern) | {signal.SIGINT})}, "
        f"SIGINT's {handled.count(signal.SIGINT)}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("pattern, rounds", [("10", 60000), ("10,12", 30000)])
@pytest.mark.parametrize("ending", ["never answered", "answered"])
def test_a_burst_of_signals_during_a_call(fresh, tmp_path, ending, pattern, rounds, python):
    """More than 60,000 signals from a thread of C code during one call, then SIGINT: a call never
    answered gives way to that SIGINT; either way, by the time the call returns every byte has
    reached the program's fd once, in the order the signals were raised, and the next call, with
    no signal, is answered."""
    def answer_once_raised(run):
        fresh.sim.command("set_scenario", name="no_reply", options={"oprn": "SetXBFTXOrd"})
        send_line(run)
        assert run.stdout.readline() == "raised\n"
        if ending == "answered":
            held = fresh.frames("SetXBFTXOrd")[-1]["header"]["_requestID"]
            fresh.sim.command("send_reply", request_id=held, body={"TAStatus": {
                "date": "20261213", "time": "090000000", "code": 1, "count": 0, "cause": "held", "erro": "1"}})

    code, out, err = run_script(fresh, tmp_path, BURST, pattern, rounds, python=python, timeout=60,
                                stdin_ready=answer_once_raised)
    assert (code, err) == (0, ""), (out, err)
    lines = out.splitlines()
    # Answered: the SIGINT may end the call first.
    assert lines[0] in (["order interrupted"] if ending == "never answered" else ["order interrupted", "order answered"])
    count = len(pattern.split(",")) * rounds + 1
    assert lines[1:] == [f"bytes {count}, in order True", "next True, bytes 0, handlers ran True, SIGINT's 1"]


# Signals raised by a thread of C code while the main thread makes calls back to back: each
# signal's byte reaches the program's fd once.
BACK_TO_BACK = PRELUDE + textwrap.dedent("""
    import collections, fcntl, signal, time
    from _zelvo_qiv import _testing

    program, program_write = os.pipe2(os.O_NONBLOCK)
    fcntl.fcntl(program_write, fcntl.F_SETPIPE_SZ, 1 << 20)
    signal.set_wakeup_fd(program_write)
    for number in (signal.SIGUSR1, signal.SIGUSR2):
        signal.signal(number, lambda signum, frame: None)
""") + GO + textwrap.dedent("""
    _testing.raise_signals(bytes([signal.SIGUSR1, signal.SIGUSR2]), 50000)
    calls = 0
    raised_by = time.monotonic() + 60  # a few seconds, on a loaded machine too
    while _testing.raising_signals():
        if time.monotonic() > raised_by:
            sys.exit("the signals were still being raised after 60 s")
        calls += 1
        assert stock.get_order_results(account).is_success if calls % 2 else stock.place_order(account, order).is_success
        progress()
    stock.get_order_results(account)  # a call after the last signal
    got = collections.Counter(os.read(program, 1 << 21))
    say(f"bytes {sorted(got.items())}, calls {calls > 10}, fd kept {signal.set_wakeup_fd(-1) == program_write}")
""")


@pytest.mark.parametrize("python", interpreters())
def test_signals_during_back_to_back_calls(fresh, tmp_path, python):
    """A thread of C code raises signals flat out while the main thread makes calls back to back:
    every byte reaches the program's fd once, none is lost or doubled as the calls borrow the fd
    and give it back."""
    code, out, err = run_script(fresh, tmp_path, BACK_TO_BACK, python=python, timeout=60, stdin_ready=send_line)
    assert (code, err) == (0, ""), (out, err)
    # The counts, whichever signal's byte came first.
    assert out.splitlines() == [f"bytes {[(int(signal.SIGUSR1), 50000), (int(signal.SIGUSR2), 50000)]}, calls True, "
                                "fd kept True"]


CLOSED_DURING_A_CALL = PRELUDE + textwrap.dedent("""
    import signal, threading

    case = sys.argv[5]
    program, program_write = os.pipe2(os.O_NONBLOCK)
    signal.set_wakeup_fd(program_write)

    def change():  # another thread, while the main thread waits
        if case == "closed":
            os.close(program_write)
        else:
            os.set_blocking(program_write, True)
""") + GO + textwrap.dedent("""
    threading.Timer(0.3, change).start()
    say(f"order {stock.place_order(account, order).is_success}")  # answered a second late
    say(f"fd {signal.set_wakeup_fd(-1)}")
""")


@pytest.mark.parametrize("case", ["closed", "made blocking"])
def test_the_programs_fd_unusable_after_a_call(fresh, tmp_path, case):
    """The program's wake-up fd is closed, or made blocking, while a main-thread call waits: it
    cannot be put back, and no fd is set afterwards (the SDK's pipe is never left in place)."""
    def go(run):
        go_with_late_orders(run, fresh)

    code, out, err = run_script(fresh, tmp_path, CLOSED_DURING_A_CALL, case, timeout=20, stdin_ready=go)
    assert (code, out, err) == (0, "order True\nfd -1\n", "")


# A byte left in the SDK's pipe after a call gave the wake-up fd back, as a signal handled on
# another thread at that moment leaves one: written here by hand into the pipe the login (the
# first main-thread call) opened. It is a SIGINT's byte. Then the program keeps its fd, sets
# another, or sets none, closes its old one and opens a file that takes its number; then calls.
LEFTOVER = PRELUDE + textwrap.dedent("""
    import signal

    case = sys.argv[5]

    def pipe_writers():
        writers = set()
        for name in os.listdir("/proc/self/fd"):
            try:
                if int(name) > 2 and os.readlink(f"/proc/self/fd/{name}").startswith("pipe:"):
                    with open(f"/proc/self/fdinfo/{name}") as info:
                        flags = next(int(line.split()[1], 8) for line in info if line.startswith("flags:"))
                    if flags & os.O_ACCMODE == os.O_WRONLY:
                        writers.add(int(name))
            except FileNotFoundError:  # the listing's own fd
                pass
        return writers

    sdks_pipe = min(pipe_writers())
""") + TWO_WAKE_UP_PIPES + textwrap.dedent("""
    assert stock.get_order_results(account).is_success  # borrows the fd and gives it back
    os.write(sdks_pipe, bytes([signal.SIGINT]))
    file_size = None
    if case == "another fd":
        signal.set_wakeup_fd(other_write)
    elif case == "none, its number reused":
        signal.set_wakeup_fd(-1)
        os.close(program_write)
        reused = os.open("reused", os.O_RDWR | os.O_CREAT)
        assert reused == program_write
    first = stock.get_order_results(account)  # answered late: its wait looks at the pipe
    second = stock.get_order_results(account)
    if case == "none, its number reused":
        file_size = os.fstat(reused).st_size
    say(f"calls {first.is_success} {second.is_success}, program's {read_all(program)}, other's {read_all(other)}, "
        f"file {file_size}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("case, last_line", [
    ("same fd", "calls True True, program's [2], other's [], file None"),
    ("another fd", "calls True True, program's [], other's [2], file None"),
    ("none, its number reused", "calls True True, program's [], other's [], file 0"),
])
def test_a_byte_left_in_the_pipe_goes_to_the_fd_in_place_at_the_next_call(fresh, tmp_path, case, last_line,
                                                                         python):
    """A signal's byte left in the SDK's pipe after a call goes, at the next main-thread call's
    start, to the wake-up fd in place then, once, and nowhere when none is: never to a number the
    program gave up and reused for a file. It does not interrupt that call."""
    fresh.sim.command("set_scenario", name="delay", options={"seconds": 0.3, "oprn": "GetXBFTXOrd"})
    code, out, err = run_script(fresh, tmp_path, LEFTOVER, case, python=python, timeout=30)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == [last_line]


# The process has two fd numbers to spare when its main thread first calls the gateway (the login
# ran on another thread): enough for the SDK's pipe, not for a second write end. Ctrl-C then comes
# while an order waits for a reply that comes three seconds late.
TWO_FDS_SPARE = textwrap.dedent("""
    import os, resource, signal, sys, threading
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    url, personal_id, cert_path, cert_pass, case = sys.argv[1:6]
    order = Order(BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, "66")

    def say(line):
        os.write(1, (line + "\\n").encode())

    def open_fds():  # the listing's own fd left out
        return len(os.listdir("/proc/self/fd")) - 1

    sdk = CoreSDK(url)
    stock = sdk.stock
    logged_in = []
    login = threading.Thread(target=lambda: logged_in.append(sdk.login(personal_id, "pw", cert_path, cert_pass)))
    login.start()
    login.join()
    account = logged_in[0].data[0]
    expected_fd = -1
    if case == "program's fd":
        program, expected_fd = os.pipe2(os.O_NONBLOCK)
        signal.set_wakeup_fd(expected_fd)
    top = max(int(name) for name in os.listdir("/proc/self/fd"))
    resource.setrlimit(resource.RLIMIT_NOFILE, (top + 64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
    filler = []
    try:
        while True:
            filler.append(os.open("/dev/null", os.O_RDONLY))
    except OSError:
        pass
    os.close(filler.pop())
    os.close(filler.pop())
    before = open_fds()
    say("ready")
    sys.stdin.readline()  # orders are answered late
    try:
        say(f"order {stock.place_order(account, order).is_success}")
    except KeyboardInterrupt:
        say("KeyboardInterrupt")
    os.close(filler.pop())
    os.close(filler.pop())
    say(f"fds opened {open_fds() + 2 - before}, wake-up fd kept {signal.set_wakeup_fd(-1) == expected_fd}")
""")


@pytest.mark.parametrize("case", ["program's fd", "no fd"])
def test_ctrl_c_with_fds_for_the_pipe_alone(fresh, tmp_path, case):
    """With fd numbers for the SDK's pipe but none for a second write end at the main thread's
    first call, the call still gives way to Ctrl-C; the program's wake-up fd is back afterwards
    and only the pipe's two fds stay open."""
    def ctrl_c_in_a_late_reply(run):
        fresh.sim.command("set_scenario", name="delay", options={"seconds": 3.0, "oprn": "SetXBFTXOrd"})
        send_line(run)
        ctrl_c_once_sent(run, fresh, "SetXBFTXOrd")

    code, out, err = run_script(fresh, tmp_path, TWO_FDS_SPARE, case, timeout=20, stdin_ready=ctrl_c_in_a_late_reply)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["KeyboardInterrupt", "fds opened 2, wake-up fd kept True"]
