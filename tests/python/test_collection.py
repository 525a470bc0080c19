"""The cycle collector and a CoreSDK that its own callbacks refer to (an object owning a CoreSDK
and setting its own bound methods as callbacks): the cycle is collected from the main thread, on
a listener thread in the middle of a push flood, and at exit, and the collected SDK disconnects
as a dropped one does and calls none of its callbacks again, while CoreSDKs that must not be
collected through their callbacks keep them. Each case runs as its own interpreter process, killed
once it falls silent for its time limit."""
import gc
import textwrap
import time
import weakref

import pytest

import _zelvo_qiv
from _zelvo_qiv import _testing
from test_exit_and_fork import interpreters, pushes_flowing, run_script  # noqa: F401
from trading_session import fresh, trading_sim  # noqa: F401

TRADERS = textwrap.dedent("""
    import gc, os, sys, threading, time, weakref
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    url, personal_id, cert_path, cert_pass = sys.argv[1:5]
    order = Order(BSAction.Buy, "2881", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                  OrderType.Stock, "66")

    def say(line):  # one write, whole, whichever threads write meanwhile
        os.write(1, (line + "\\n").encode())

    class Trader:
        # A trading program's usual shape: it owns its CoreSDK and its bound methods are the
        # callbacks, so the two refer to each other.
        def __init__(self, on_filled=None):
            self.sdk = CoreSDK(url)
            self.sdk.set_on_order(self.on_order)
            self.sdk.set_on_event(self.on_event)
            self.sdk.set_on_filled(on_filled)
            self.account = self.sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
            self.stock = self.sdk.stock
            self.events = []

        def on_order(self, error, record):
            pass

        def on_event(self, code, message):
            self.events.append(code)

        def place(self):
            return self.stock.place_order(self.account, order).is_success

    class Counter:
        # A callback that counts its calls and refers to nothing else.
        def __init__(self):
            self.calls = 0

        def __call__(self, first, second):
            self.calls += 1

    def wait_until(predicate, seconds=20):
        deadline = time.monotonic() + seconds
        while not predicate():
            assert time.monotonic() < deadline, "waited in vain"
            time.sleep(0.01)

    def collect_until(condition):
        while not condition():
            gc.collect()  # a listener inside a callback keeps its object for this round
            time.sleep(0.01)
""")

FROM_THE_MAIN_THREAD = TRADERS + textwrap.dedent("""
    traders = [Trader() for _ in range(int(sys.argv[5]))]
    alive = [weakref.ref(trader) for trader in traders]
    say("ready")
    sys.stdin.readline()
    del traders
    gc.collect()
    say(f"alive {sum(ref() is not None for ref in alive)}")
    sys.stdin.readline()  # the gateway saw them go
    say(f"new {Trader().place()}")
""")


def wait_for_connections(session, count):
    deadline = time.monotonic() + 10
    while session.sim.command("connections") != count:
        assert time.monotonic() < deadline, f"{session.sim.command('connections')} connections, not {count}"
        time.sleep(0.01)


def test_a_cycle_through_the_callbacks_is_collected(fresh, tmp_path):
    """Objects that own a logged-in CoreSDK and are its callbacks, dropped: one collection frees
    them, and each SDK closes its connection as a dropped one does; a new one works."""
    count = 10

    def drop_them(run):
        wait_for_connections(fresh, 1 + count)  # the session's own, and the script's
        fresh.sim.command("clear")
        run.stdin.write("go\n")
        run.stdin.flush()
        assert run.stdout.readline() == "alive 0\n"
        wait_for_connections(fresh, 1)
        assert len(fresh.sim.command("records")["closes"]) == count  # a close frame each
        run.stdin.write("go\n")
        run.stdin.flush()

    code, out, err = run_script(fresh, tmp_path, FROM_THE_MAIN_THREAD, count, timeout=60, stdin_ready=drop_them)
    assert (code, out, err) == (0, "new True\n", "")


ON_A_LISTENER = TRADERS + textwrap.dedent("""
    mode = sys.argv[5]
    promoted = []

    def collect(error, record):
        gc.collect()

    class Allocating(Counter):
        # Makes a few objects at each call: collections come due on its listener too.
        def __call__(self, first, second):
            super().__call__(first, second)
            [{"record": second} for _ in range(3)]

    def after_collection(phase, info):
        # A listener inside one of a victim's callbacks keeps it through a collection; one of an
        # older generation then moves it to the oldest, which CPython collects when it sees fit.
        if phase == "stop" and info["generation"] > 0 and any(ref() for ref in alive):
            promoted.append(True)

    # The listeners' explicit collections only; or (automatic) none until the cycles are dropped,
    # so they are in the youngest generation then, which every collection looks at.
    gc.disable()
    if mode == "automatic":
        victims_filled, host_filled = Allocating(), Allocating()
    else:
        victims_filled, host_filled = (collect, None) if mode == "own listener" else (None, collect)
    host = Trader(host_filled)
    victims = [Trader(victims_filled) for _ in range(3)]
    alive = [weakref.ref(victim) for victim in victims]
    done = threading.Event()

    def call_in():
        # Another thread sets callbacks and calls the gateway while the listeners collect.
        while not done.is_set():
            host.sdk.set_on_order(host.on_order)
            assert host.stock.get_order_results(host.account).is_success

    worker = threading.Thread(target=call_in)
    worker.start()
    say("ready")  # the pushes begin
    if mode == "automatic":
        wait_until(lambda: victims_filled.calls > 100)  # the flood has reached them
    del victims
    if mode == "automatic":
        gc.callbacks.append(after_collection)
        gc.set_threshold(1, 1, 1)  # a collection comes due at an allocation on any thread
        gc.enable()
        time.sleep(0.5)  # allocating nothing meanwhile: it comes due on the threads at work
        wait_until(lambda: promoted or not any(ref() for ref in alive))
        collect_until(lambda: not any(ref() for ref in alive))  # promoted: collected here
    wait_until(lambda: not any(ref() for ref in alive))
    say("collected")
    done.set()
    worker.join()
    say(f"new {Trader().place()}")
""")


@pytest.mark.parametrize("mode", ["own listener", "another listener", "automatic"])
def test_a_cycle_collected_on_a_listener_during_a_push_flood(fresh, tmp_path, pushes_flowing, mode):
    """Pushes flood every connection while the cycles are dropped; a listener collects them in
    the middle of its visit, its own CoreSDK among them (own listener), another SDK's (another
    listener), or wherever the collector runs (automatic, thresholds of 1). Another thread sets
    callbacks and calls the gateway meanwhile; a new CoreSDK works afterwards."""
    code, out, err = run_script(fresh, tmp_path, ON_A_LISTENER, mode, timeout=60, stdin_ready=pushes_flowing)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["collected", "new True"]


AT_EXIT = TRADERS + textwrap.dedent("""
    trader = Trader(lambda error, record: None)
    say("ready")
    sys.stdin.readline()
    say("exiting")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("flood", [False, True])
def test_a_cycle_alive_at_exit_is_collected(fresh, tmp_path, pushes_flowing, python, flood):
    """A program ends with such an object in a global: exit is clean, also while pushes flood in,
    and the collection at exit frees it, so its connection is closed with a close frame. (Under
    a flood the reader's end races the close frame, for any CoreSDK dropped then, so there the
    frame is not looked for.)"""
    def exit_now(run):
        if flood:
            pushes_flowing(run)
            time.sleep(0.3)
        fresh.sim.command("clear")
        run.stdin.write("go\n")
        run.stdin.flush()

    code, out, err = run_script(fresh, tmp_path, AT_EXIT, python=python, timeout=30, stdin_ready=exit_now)
    assert (code, out, err) == (0, "exiting\n", "")
    if not flood:
        deadline = time.monotonic() + 10
        while not fresh.sim.command("records")["closes"]:
            assert time.monotonic() < deadline, "no close frame"
            time.sleep(0.01)


# An owner whose callbacks refer back to it, dropped while pushes flood its connection and its
# Stock is kept. Every callback checks its owner and fails the process loudly: called on an owner
# the collector has emptied, or at all once the collection that found the owner is over.
COLLECTED_OWNER = TRADERS + textwrap.dedent("""
    import functools

    kind, collection = sys.argv[5:7]
    found, collected, promoted = [], [], []

    def fail(text):
        os.write(2, (text + "\\n").encode())
        os._exit(3)

    class Owner:
        def __init__(self):
            self.sdk = CoreSDK(url)
            self.calls = 0
            self.callback = {"lambda": lambda first, second: self.on_push(first, second),
                             "partial": functools.partial(Owner.on_push, self),
                             "bound method": self.on_push}[kind]
            for setter in (self.sdk.set_on_order, self.sdk.set_on_filled, self.sdk.set_on_event):
                setter(self.callback)
            self.account = self.sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
            self.stock = self.sdk.stock

        def on_push(self, first, second):
            if collected:
                fail("a callback ran after its owner was collected")
            try:
                self.calls += 1
                if self.calls % 50 == 0:
                    self.sdk.set_on_order(self.callback)  # a callback calling in
            except Exception as e:
                fail(f"a callback ran on an emptied owner: {e!r}")

    def after_collection(phase, info):
        if phase == "stop" and found:
            collected.append(True)
        elif phase == "stop" and info["generation"] > 0:
            # The owner lived through it (a listener was inside a callback) and is in the oldest
            # generation now, which CPython collects when it sees fit.
            promoted.append(True)

    gc.disable()  # none before the owner is dropped: it is in the youngest generation then
    owner = Owner()
    kept, account = owner.stock, owner.account
    watch = weakref.ref(owner, lambda ref: found.append(True))
    gc.callbacks.append(after_collection)
    done = threading.Event()

    def call_in():
        # Another thread calls the kept Stock meanwhile; place_order lets the interpreter lock go
        # while it waits, so the listener and the collector are not starved of it under load.
        while not done.is_set():
            assert kept.place_order(account, order).is_success

    worker = threading.Thread(target=call_in)
    worker.start()
    say("ready")  # the pushes begin
    wait_until(lambda: owner.calls > 100)
    del owner
    if collection == "automatic":
        gc.set_threshold(1, 1, 1)  # a collection comes due at an allocation on any thread
        gc.enable()
        wait_until(lambda: collected or promoted)
    collect_until(lambda: collected)
    time.sleep(0.5)  # the flood goes on: a callback would run by now
    done.set()
    worker.join()
    say(f"order {kept.place_order(account, order).is_success}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("collection", ["explicit", "automatic"])
@pytest.mark.parametrize("kind", ["lambda", "partial", "bound method"])
def test_a_collected_owners_callbacks_are_never_called_again(fresh, tmp_path, pushes_flowing, kind, collection,
                                                             python):
    """An object owning a CoreSDK whose callbacks (a lambda over it, a partial holding it, its
    bound method) refer back to it is dropped while pushes flood in and its Stock is kept: once
    the collector has found it, no callback runs again, none on an emptied owner; the kept Stock
    then places an order."""
    code, out, err = run_script(fresh, tmp_path, COLLECTED_OWNER, kind, collection, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert (code, out, err) == (0, "order True\n", "")


# An object with __del__ whose callbacks refer back to it, dropped while pushes flood in: a
# CoreSDK subclass whose __del__ logs out; an owner whose __del__ lets go of its plain CoreSDK,
# whose Stock is kept; or an owner whose __del__ brings it and its CoreSDK back to life once (it
# then sets its callbacks afresh, and they run again, before it is dropped for good). Every callback fails the process loudly when it runs on an emptied owner or
# once the collector has found its owner (a weak reference's callback, which the collector runs
# before any finalizer), even while __del__ gives the listener the interpreter lock. Another
# CoreSDK's Stock is kept and places an order at the end.
WITH_DEL = TRADERS + textwrap.dedent("""
    kind, case = sys.argv[5:7]
    found, finalized, revived = [], [], []

    def fail(text):
        os.write(2, (text + "\\n").encode())
        os._exit(3)

    class Callbacks:
        # What refers back to the owner: its bound method, or a lambda over it.
        def refer_back(self, sdk):
            self.calls = 0
            callback = self.on_push if kind == "bound method" else lambda first, second: self.on_push(first, second)
            for setter in (sdk.set_on_order, sdk.set_on_filled, sdk.set_on_event):
                setter(callback)
            self.account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]

        def on_push(self, first, second):
            if found:
                fail("a callback ran after the collector found its owner")
            try:
                self.calls += 1
            except Exception as e:
                fail(f"a callback ran on an emptied owner: {e!r}")

    class Session(CoreSDK, Callbacks):
        def __init__(self, url):
            self.refer_back(self)

        def __del__(self):
            finalized.append(self.logout())
            time.sleep(0.3)  # the listener gets the interpreter lock meanwhile

    class Owner(Callbacks):
        def __init__(self):
            self.sdk = CoreSDK(url)
            self.refer_back(self.sdk)

        def __del__(self):
            finalized.append(True)
            if case == "lets go":
                self.sdk = None  # the CoreSDK goes before the collector gets to it
            elif not revived:
                revived.append(self)
            time.sleep(0.3)

    def watched(owner):
        return weakref.ref(owner, lambda ref: found.append(True))

    other = Trader()
    owner = Session(url) if case == "logs out" else Owner()
    place = other.place
    if case == "lets go":
        kept, account = owner.sdk.stock, owner.account  # its connection stays
        place = lambda: kept.place_order(account, order).is_success
    watch = watched(owner)
    gc.disable()
    say("ready")  # the pushes begin
    wait_until(lambda: owner.calls > 100)
    del owner
    collect_until(lambda: found)
    if revived:
        owner = revived.pop()
        watch = watched(owner)  # the collector cleared the first one
        found.clear()
        owner.refer_back(owner.sdk)  # a fresh start for its callbacks
        wait_until(lambda: owner.calls > 100)
        del owner
        collect_until(lambda: found)
    collect_until(lambda: watch() is None)
    time.sleep(0.5)  # the flood goes on: a callback would run by now
    say(f"finalized {finalized}, gc.callbacks {gc.callbacks}")
    sys.stdin.readline()  # the gateway saw it go
    say(f"order {place()}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("kind", ["bound method", "lambda"])
@pytest.mark.parametrize("case", ["logs out", "lets go", "brought back"])
def test_an_owner_with_del_is_collected(fresh, tmp_path, pushes_flowing, case, kind, python):
    """A CoreSDK subclass with __del__ (which logs out), or an owner of a CoreSDK whose __del__ lets
    go of it or brings it back to life once, whose callbacks refer back to it: the collector frees
    it, __del__ runs once, its connection closes (unless its Stock is kept), and no callback of it
    runs once the collector has found it; a brought-back owner's fresh callbacks run until it is
    dropped again."""
    def dropped(run):
        pushes_flowing(run)
        expected = "finalized [True], gc.callbacks []\n"  # as the program left them
        assert run.stdout.readline() == expected
        # The session's own, the other CoreSDK's, and one whose Stock is kept.
        wait_for_connections(fresh, 3 if case == "lets go" else 2)
        run.stdin.write("go\n")
        run.stdin.flush()

    code, out, err = run_script(fresh, tmp_path, WITH_DEL, kind, case, python=python, timeout=90,
                                stdin_ready=dropped)
    assert (code, out, err) == (0, "order True\n", "")


# A finalizer sets a callback that does not refer back, on the CoreSDK the collector found: a
# subclass's own __del__, or that of an owner of a plain CoreSDK. The CoreSDK's Stock is kept,
# pushes flood in, and the finalizer gives the listener the interpreter lock meanwhile; the
# callback set then fails the process loudly should it ever run.
SETS_IN_DEL = TRADERS + textwrap.dedent("""
    case = sys.argv[5]
    finalized = []

    def fail(text):
        os.write(2, (text + "\\n").encode())
        os._exit(3)

    def default_handler(first, second):
        fail("a callback set on a CoreSDK the collector found ran")

    class Session(CoreSDK):
        def on_push(self, first, second):
            pass

        def __del__(self):
            self.set_on_order(default_handler)
            finalized.append(True)
            time.sleep(0.3)

    class Owner:
        def __init__(self):
            self.sdk = CoreSDK(url)
            self.sdk.set_on_order(self.on_push)

        def on_push(self, first, second):
            pass

        def __del__(self):
            self.sdk.set_on_order(default_handler)
            finalized.append(True)
            time.sleep(0.3)

    if case == "subclass":
        owner = sdk = Session(url)
        sdk.set_on_order(sdk.on_push)
    else:
        owner = Owner()
        sdk = owner.sdk
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    kept = sdk.stock
    del sdk
    gc.disable()
    say("ready")  # the pushes begin
    time.sleep(0.3)
    del owner
    while not finalized:
        gc.collect()
    time.sleep(0.5)  # the flood goes on: the callback would run by now
    say(f"order {kept.place_order(account, order).is_success}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("case", ["subclass", "owner"])
def test_a_callback_set_by_a_finalizer_of_a_collected_coresdk(fresh, tmp_path, pushes_flowing, case, python):
    """A finalizer sets a fresh callback on the CoreSDK the collector found (putting back a default
    handler, say) while its Stock is kept: the callback is never called, neither while the
    finalizer runs nor later; the kept Stock still places an order."""
    code, out, err = run_script(fresh, tmp_path, SETS_IN_DEL, case, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert (code, out, err) == (0, "order True\n", "")


# What Python code can reach of a CoreSDK's callback handle: gc.get_referents(sdk) gives it, and
# weakref.getweakrefs(handle) the table's weak reference with its callback. Poking them changes
# nothing, the handle being the CoreSDK's own callback neither; then the CoreSDK is dropped by
# reference count with its Stock kept, and its callback goes on being called.
POKED = TRADERS + textwrap.dedent("""
    case = sys.argv[5]
    calls = []
    sdk = CoreSDK(url)
    sdk.set_on_order(lambda first, second: calls.append(1))
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    kept = sdk.stock
    handle = next(r for r in gc.get_referents(sdk) if type(r).__name__ == "CallbackHandle")
    watch = weakref.getweakrefs(handle)[0]
    if case == "__del__ called":
        handle.__del__()
    elif case == "weak reference's callback called":
        watch.__callback__(watch)
        watch.__callback__(None)
        watch.__callback__(handle)
    elif case == "handle as a callback":
        sdk.set_on_event(handle)
    callback = watch.__callback__
    del handle, watch, sdk
    gc.collect()
    say("ready")  # the pushes begin
    wait_until(lambda: len(calls) > 100)
    gc.collect()
    count = len(calls)
    wait_until(lambda: len(calls) > count + 100)
    say(f"order {kept.place_order(account, order).is_success}")
    del kept
    time.sleep(0.5)  # the connection, the listener and the table go
    callback(None)  # outlives the table: does nothing
    say("done")
""")


@pytest.mark.parametrize("case", ["nothing", "__del__ called", "weak reference's callback called",
                                  "handle as a callback"])
def test_the_callback_handle_poked_from_python(fresh, tmp_path, pushes_flowing, case):
    """The handle's __del__ called directly, the table's weak reference's callback called with the
    live reference, None or anything, or the handle set as a callback of its own CoreSDK: the
    callbacks of a CoreSDK dropped by reference count go on while its Stock is kept, and the
    weak reference's callback kept past the table does nothing."""
    code, out, err = run_script(fresh, tmp_path, POKED, case, timeout=60, stdin_ready=pushes_flowing)
    assert (code, out, err) == (0, "order True\ndone\n", "")


# A CoreSDK subclass dropped by reference count (no cycle) while pushes flood in and its Stock is
# kept: its callbacks go on being called, as a CoreSDK's do.
DROPPED = TRADERS + textwrap.dedent("""
    class WithDel(CoreSDK):
        def __del__(self):
            pass

    counter = Counter()
    sdk = (WithDel if sys.argv[5] == "with __del__" else type("Plain", (CoreSDK,), {}))(url)
    sdk.set_on_filled(counter)
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    kept = sdk.stock
    del sdk
    say("ready")  # the pushes begin
    wait_until(lambda: counter.calls > 100)
    gc.collect()
    calls = counter.calls
    wait_until(lambda: counter.calls > calls + 100)
    say(f"order {kept.place_order(account, order).is_success}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("case", ["plain", "with __del__"])
def test_callbacks_outlive_a_subclass_dropped_by_reference_count(fresh, tmp_path, pushes_flowing, case, python):
    """A Python subclass's instance dropped by reference count keeps its callbacks while its
    Stock is kept, as a CoreSDK does, __del__ or not; a collection changes nothing."""
    code, out, err = run_script(fresh, tmp_path, DROPPED, case, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert (code, out, err) == (0, "order True\n", "")


class Marker:
    """Stands in a cycle: its weak reference dies when the cycle is collected."""


def test_a_result_in_a_cycle_is_collected():
    """A CustomReturnType whose data list holds an object that refers back to the result."""
    result = _testing.make_result(True, [])
    marker = Marker()
    marker.result = result
    result.data.append(marker)
    watch = weakref.ref(marker)
    del result, marker
    gc.collect()
    assert watch() is None


def test_a_subclass_whose_bound_method_is_its_callback_is_collected(fresh):
    """A class derived from CoreSDK sets its own bound method as a callback."""
    class Owner(_zelvo_qiv.CoreSDK):
        def on_order(self, error, record):
            pass

    owner = Owner(fresh.sim.url)
    owner.set_on_order(owner.on_order)
    watch = weakref.ref(owner)
    del owner
    gc.collect()
    assert watch() is None
    wait_for_connections(fresh, 1)


# A CoreSDK subclass whose own bound method is its callback, and whose __del__ brings it back to
# life once, is dropped while pushes flood in; the program uses gc.callbacks in one of several
# ordinary ways meanwhile, or rebinds gc.get_stats. The revived CoreSDK takes a callback that
# does not refer back to it, in __del__ or once the collection is over: it runs, and goes on
# running after the CoreSDK is dropped by reference count while its Stock is kept. gc.callbacks
# is what the program made it.
REVIVED = TRADERS + textwrap.dedent("""
    shape, when = sys.argv[5:7]
    found, revived, stops = [], [], []

    counter = Counter()

    def stop_seen(phase, info):  # what the program's own hooks find in the list
        if phase == "stop":
            stops.append([id(entry) for entry in gc.callbacks])

    def removes_itself(phase, info):
        if phase == "stop":
            gc.callbacks.remove(removes_itself)

    def puts_back(phase, info):
        if phase == "stop":
            gc.callbacks[:] = saved

    class Uncomparable:
        def __eq__(self, other):
            raise RuntimeError("not comparable")

        __hash__ = None

        def __call__(self, phase, info):
            pass

    if shape == "a list of its own":
        gc.callbacks = []  # before the first CoreSDK
    elif shape == "an entry whose __eq__ raises":
        gc.callbacks.append(Uncomparable())
    elif shape == "gc.get_stats rebound":
        gc.get_stats = lambda: []
    elif shape == "gc.get_stats deleted":
        del gc.get_stats

    class Session(CoreSDK):
        def on_push(self, first, second):
            pass

        def __del__(self):
            if revived:
                return
            revived.append(self)
            if when == "in __del__":
                self.set_on_filled(counter)
            if shape == "a finalizer appends a hook":
                gc.callbacks.append(stop_seen)
            time.sleep(0.3)  # the listener gets the interpreter lock meanwhile

    sdk = Session(url)
    sdk.set_on_order(sdk.on_push)
    sdk.set_on_filled(sdk.on_push)
    account = sdk.login(personal_id, "pw", cert_path, cert_pass).data[0]
    kept = sdk.stock
    watch = weakref.ref(sdk, lambda ref: found.append(True))
    if shape == "a hook that removes itself":
        gc.callbacks.append(removes_itself)
    elif shape == "a hook that puts back a copy":
        saved = list(gc.callbacks) + [puts_back]  # before a collection can call it
        gc.callbacks.append(puts_back)
    expected = [id(entry) for entry in gc.callbacks if entry is not removes_itself]
    if shape == "a finalizer appends a hook":
        expected.append(id(stop_seen))
    gc.disable()
    say("ready")  # the pushes begin
    time.sleep(0.2)
    del sdk
    while not found:
        gc.collect()
    sdk = revived.pop()
    if when == "after the collection":
        sdk.set_on_filled(counter)
    wait_until(lambda: counter.calls > 100)
    del sdk  # no cycle left: dropped by reference count
    calls = counter.calls
    wait_until(lambda: counter.calls > calls + 100)
    gc.collect()
    say(f"gc.callbacks as left {[id(entry) for entry in gc.callbacks] == expected}, "
        f"stop hooks saw only them {all(seen == expected for seen in stops)}")
    say(f"order {kept.place_order(account, order).is_success}")
""")


@pytest.mark.parametrize("python", interpreters())
@pytest.mark.parametrize("when", ["in __del__", "after the collection"])
@pytest.mark.parametrize("shape", ["a hook that removes itself", "a hook that puts back a copy",
                                   "a list of its own", "an entry whose __eq__ raises",
                                   "a finalizer appends a hook", "gc.get_stats rebound",
                                   "gc.get_stats deleted"])
def test_a_revived_coresdk_whatever_the_program_does_with_gc(fresh, tmp_path, pushes_flowing, shape, when,
                                                             python):
    """A CoreSDK brought back to life by its __del__ gets the callbacks it sets afresh, whatever
    the program keeps in gc.callbacks (a hook that removes itself at "stop", one that puts back
    a saved copy, a list of its own bound to the name, an entry that cannot be compared, a hook a
    finalizer adds) or binds to gc.get_stats, and keeps them when it is then dropped by reference
    count with its Stock kept; gc.callbacks holds what the program put there, during the
    collection and after it."""
    code, out, err = run_script(fresh, tmp_path, REVIVED, shape, when, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["gc.callbacks as left True, stop hooks saw only them True", "order True"]


# A CoreSDK subclass in a cycle through its callbacks, brought back to life by its __del__, is
# found by an automatic collection that runs one frame short of the recursion limit: the deepest
# point from which the collector can still call the weak reference callbacks and finalizers
# (Python frames and C calls share the limit up to 3.11). The collector stays off but for that
# one collection. The revived CoreSDK's callback, set once the collection is over, runs.
AT_THE_RECURSION_LIMIT = TRADERS + textwrap.dedent("""
    revived = None

    class Session(CoreSDK):
        def on_push(self, first, second):
            pass

        def __del__(self):
            global revived
            revived = self  # no call: the frame above is at the limit

    gc.collect()
    gc.disable()
    gc.set_threshold(1)
    sdk = Session(url)
    sdk.set_on_order(sdk.on_push)
    sdk.set_on_filled(sdk.on_push)
    sdk.login(personal_id, "pw", cert_path, cert_pass)
    watch = weakref.ref(sdk)
    del sdk

    def deeper():
        try:
            deepest = deeper()
        except RecursionError:
            return True
        if deepest:  # one frame short of the deepest
            gc.enable()
            for garbage in [[], []]:  # allocations, and a loop whose turns run the collection
                pass
            gc.disable()
        return False

    sys.setrecursionlimit(200)
    deeper()
    sys.setrecursionlimit(1000)
    found = watch() is None
    counter = Counter()
    revived.set_on_filled(counter)
    say("ready")  # the pushes begin
    wait_until(lambda: counter.calls >= 3)
    say(f"found {found}, heard")
""")


@pytest.mark.parametrize("python", interpreters())
def test_a_coresdk_found_at_the_recursion_limit_hears_once_revived(fresh, tmp_path, pushes_flowing, python):
    """A revived CoreSDK whose collection ran at the recursion limit gets the callbacks it sets
    afresh as soon as that collection is over, with no later collection."""
    code, out, err = run_script(fresh, tmp_path, AT_THE_RECURSION_LIMIT, python=python, timeout=60,
                                stdin_ready=pushes_flowing)
    assert (code, err) == (0, ""), (out, err)
    assert out == "found True, heard\n"


# set_on_* on a CoreSDK the collector found makes it a fresh handle; the collector may run while
# that handle is made (on every allocation, here) and a finalizer then sets another callback on
# the same CoreSDK. Both callbacks stay.
SET_DURING_SET = TRADERS + textwrap.dedent("""
    found, revived = [], []

    class Session(CoreSDK):
        def on_push(self, first, second):
            pass

        def __del__(self):
            if not revived:
                revived.append(self)

    class Setter:
        def __init__(self, sdk, counter):
            self.me, self.sdk, self.counter = self, sdk, counter

        def __del__(self):
            self.sdk.set_on_filled(self.counter)

    gc.disable()
    say("ready")  # the pushes begin
    for attempt in range(6):
        sdk = Session(url)
        sdk.set_on_order(sdk.on_push)
        sdk.login(personal_id, "pw", cert_path, cert_pass)
        watch = weakref.ref(sdk, lambda ref: found.append(True))
        del sdk
        while not found:
            gc.collect()
        found.clear()
        sdk = revived.pop()
        ordered, filled = Counter(), Counter()
        Setter(sdk, filled)
        hold = [(i,) for i in range(2500)]  # no tuple from the free list: each counts
        gc.set_threshold(gc.get_count()[0] + 1 + attempt)
        gc.enable()
        sdk.set_on_order(ordered)
        gc.disable()
        gc.set_threshold(700)
        del hold
        gc.collect()  # the Setter, if its turn has not come
        wait_until(lambda: ordered.calls > 50 and filled.calls > 50)
        del sdk, watch
        revived.clear()
        progress()
    say("both ran")
""")


@pytest.mark.parametrize("python", interpreters())
def test_a_finalizer_sets_a_callback_while_set_on_makes_a_handle(fresh, tmp_path, pushes_flowing, python):
    """A finalizer that runs while set_on_order makes a fresh handle for a revived CoreSDK sets
    its on_filled: both callbacks run."""
    code, out, err = run_script(fresh, tmp_path, SET_DURING_SET, python=python, timeout=90,
                                stdin_ready=pushes_flowing)
    assert (code, out, err) == (0, "both ran\n", "")


LOCKED_TYPE = TRADERS + textwrap.dedent("""
    trader = Trader()
    kind = type(next(r for r in gc.get_referents(trader.sdk) if type(r).__name__ == "CallbackHandle"))
    refused = []
    for name in ("__del__", "__init__", "made_up"):
        try:
            setattr(kind, name, lambda *args: None)
        except TypeError:
            refused.append(name)
    try:
        del kind.__weakref__
    except (TypeError, AttributeError):
        refused.append("__weakref__")
    alive = weakref.ref(trader)
    del trader
    gc.collect()
    say(f"refused {refused}, alive {alive() is not None}")
    say(f"new {Trader().place()}")
""")


def test_the_callback_handles_type_cannot_be_changed(fresh, tmp_path):
    """The handle's type, reachable through gc.get_referents, refuses new attributes (a __del__ in
    place of its finalizer above all); an owner cycle is still collected afterwards."""
    code, out, err = run_script(fresh, tmp_path, LOCKED_TYPE, timeout=30)
    assert (code, err) == (0, ""), (out, err)
    assert out.splitlines() == ["refused ['__del__', '__init__', 'made_up', '__weakref__'], alive False", "new True"]
