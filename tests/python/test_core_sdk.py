"""CoreSDK end to end: construction, callbacks and the listener thread, against the gateway
simulator over TLS in a child process (the module holds the interpreter lock while it talks to
the gateway, so the simulator cannot share this interpreter)."""
import base64
import gc
import glob
import os
import socket
import ssl
import subprocess
import sys
import textwrap
import threading
import time
import urllib.parse

import pytest

import _zelvo_qiv as zq
from _zelvo_qiv import CoreSDK
from script_harness import Script
from test_module import other_interpreters

PACKAGES_SCRIPT = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "scripts", "python-packages")
LISTENER_NAME = "zelvo_event_lis"  # the kernel keeps 15 bytes of "zelvo_event_listener"

ORDER = {"_oxtp": 0, "domn": 1, "date": "20240115", "lino": 0, "sess": 0, "txse": "00012", "comp": 6460,
         "sett": "9801234", "comm": "A0001", "asty": 0, "mark": "TAI", "symb": "2330", "losh": 1, "txpt": 0,
         "txpr": 580.5, "txsh": 1000, "txcn": 0, "txst": 10, "txtr": 0, "ttpt": 0, "txvp": 581.0, "txun": 1000,
         "txvs": 1000, "txex": 0, "txem": 0, "ttov": 1000, "ttor": 580.5, "clor": "u", "tttm": "093015123",
         "txtm": "093000000", "ttec": "", "txec": "ok"}
FILL = {"date": "20240115", "comp": 6460, "sett": "9801234", "comm": "A0001", "symb": "2330", "losh": 2,
        "txtr": 3, "txse": "00012", "fxse": "F0001", "agpr": 35, "agsh": 1000, "fxpr": 35.5, "fxtm": "093015123"}


def thread_names():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as f:
                names.append(f.read().strip())
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended since the listing: on open, or between open and read
    return names


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Recorder:
    """A callback that records its arguments; wait(n) blocks until n calls arrived."""

    def __init__(self):
        self.calls = []
        self.threads = set()
        self._changed = threading.Condition()

    def __call__(self, *args):
        with self._changed:
            self.calls.append(args)
            self.threads.add(threading.current_thread().ident)
            self._changed.notify_all()

    def wait_for(self, predicate, timeout=10.0):
        with self._changed:
            assert self._changed.wait_for(lambda: predicate(self.calls), timeout), self.calls
            return list(self.calls)

    def wait(self, count, timeout=10.0):
        with self._changed:
            assert self._changed.wait_for(lambda: len(self.calls) >= count, timeout), self.calls
            return list(self.calls)


@pytest.fixture
def in_temp_dir(tmp_path, monkeypatch):
    """The logger writes under ./log: keep it out of the source tree."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def make_sdk(gateway_sim_process, in_temp_dir):
    """make_sdk() -> a CoreSDK on the simulator; after the test every one is released and its
    listener thread must end. (A connection's I/O thread keeps its heartbeat rhythm for some
    seconds after the connection has closed, then ends by itself.)"""
    baseline = thread_names().count(LISTENER_NAME)
    made = []

    def make(url=None):
        sdk = CoreSDK(url or gateway_sim_process.url)
        made.append(sdk)
        return sdk

    yield make
    made.clear()
    gc.collect()
    assert wait_until(lambda: thread_names().count(LISTENER_NAME) <= baseline), thread_names()


def test_class_surface():
    assert CoreSDK.__text_signature__ == "(url=None)" and CoreSDK.__doc__ == ""
    assert CoreSDK.__module__ == "builtins"
    signatures = {
        "login": "($self, personal_id, pass, cert_path, cert_pass)",
        "dma_login": "($self, personal_id, pass)",
        "logout": "($self)",
        "exchange_realtime_token": "($self)",
        "recover_event_data": "($self)",
        "set_on_order": "($self, callback)",
        "set_on_order_changed": "($self, callback)",
        "set_on_filled": "($self, callback)",
        "set_on_event": "($self, callback)",
    }
    for name, signature in signatures.items():
        method = getattr(CoreSDK, name)
        assert method.__text_signature__ == signature
        assert method.__doc__ == (None if name != "login" else method.__doc__)
    usage = CoreSDK.login.__doc__
    for word in ("personal_id", "password", "cert_path", "cert_pass", "Account {", "is_success: True"):
        assert word in usage
    assert CoreSDK.stock.__doc__ == "" and CoreSDK.accounting.__doc__ == ""
    assert zq.CoreSDK is CoreSDK and zq.__all__[0] == "CoreSDK"


def test_construction_failures(gateway_sim_process, in_temp_dir):
    baseline = len(thread_names())
    with pytest.raises(TypeError, match="argument 'url'"):
        CoreSDK(url=5)
    assert not (in_temp_dir / "log").exists()  # refused before logging is set up

    with pytest.raises(ValueError) as bad_url:
        CoreSDK("x")
    assert str(bad_url.value) == "ConfigUrl error, relative URL without a base"
    assert (in_temp_dir / "log").is_dir()

    with socket.socket() as s:  # a port nobody listens on
        s.bind(("127.0.0.1", 0))
        closed_port = s.getsockname()[1]
    for url in (f"wss://127.0.0.1:{closed_port}/TASP/XCPXWS", gateway_sim_process.url.replace("/TASP/", "/NOPE/")):
        with pytest.raises(ValueError) as refused:
            CoreSDK(url)
        assert str(refused.value)
    assert wait_until(lambda: len(thread_names()) <= baseline), thread_names()


def test_construction_by_keyword_and_by_subclass(make_sdk, gateway_sim_process):
    class Mine(CoreSDK):
        def __init__(self, url):
            self.note = "kept"

    mine = Mine(url=gateway_sim_process.url)
    assert isinstance(mine, CoreSDK) and mine.note == "kept"
    assert type(mine.stock).__name__ == "Stock"
    assert LISTENER_NAME in thread_names()
    del mine
    make_sdk()  # the fixture checks that every thread ends


def test_stock_and_accounting_are_new_objects_sharing_the_sdk(make_sdk):
    sdk = make_sdk()
    first, second = sdk.stock, sdk.stock
    assert first is not second and type(first).__name__ == "Stock"
    assert sdk.accounting is not sdk.accounting and type(sdk.accounting).__name__ == "Accounting"
    for cls in (type(first), type(sdk.accounting)):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()
    assert type(first).__doc__.startswith("Stock trading function")
    assert type(sdk.accounting).__doc__.startswith("Stock account data query")


def test_pushes_and_events_reach_their_callbacks(make_sdk, gateway_sim_process):
    sdk = make_sdk()
    orders, changes, fills, events = Recorder(), Recorder(), Recorder(), Recorder()
    sdk.set_on_order(orders)
    sdk.set_on_order_changed(callback=changes)
    sdk.set_on_filled(fills)
    sdk.set_on_event(events)

    sim = gateway_sim_process
    sim.push("order", ORDER)
    sim.push("order_change", dict(ORDER, _oxtp=15))
    sim.push("fill", FILL)
    sim.push("order", {"_oxtp": 10, "txen": "E1", "txec": "失敗"})
    sim.push("order_change", {"_oxtp": 15, "txen": "E3"})
    sim.push("fill", {"tten": "E2", "ttec": "拒絕"})

    (text, order), (error, none) = orders.wait(2)
    assert text is None and type(order).__name__ == "OrderResult" and order.stock_no == "2330"
    assert (error, none) == ("[E1]失敗", None)
    (text, changed), (error, none) = changes.wait(2)
    assert text is None and changed.function_type == 15 and (error, none) == ("[E3]", None)
    (text, fill), (error, none) = fills.wait(2)
    assert text is None and type(fill).__name__ == "FilledData" and fill.filled_qty == 1000
    assert (error, none) == ("[E2]拒絕", None)
    assert orders.threads == changes.threads == fills.threads  # one listener thread
    assert threading.get_ident() not in orders.threads

    sim.command("close")  # the gateway ends the connection of a session not logged in
    events.wait_for(lambda calls: ("302", "manual disconnect") in calls)
    assert set(events.calls) <= {("100", "connected"), ("302", "manual disconnect")}


def test_pushes_arrive_in_order_one_at_a_time(make_sdk, gateway_sim_process):
    sdk = make_sdk()
    seen, active = [], []

    def on_order(text, record):
        active.append(1)
        assert len(active) == 1
        time.sleep(0.001)  # gives the interpreter lock up inside the callback
        seen.append(text)
        active.pop()

    sdk.set_on_order(on_order)
    for i in range(50):
        gateway_sim_process.push("order", {"_oxtp": 0, "txen": str(i)})
    assert wait_until(lambda: len(seen) == 50)
    assert seen == [f"[{i}]" for i in range(50)]


def test_a_raising_or_uncallable_callback_costs_only_its_notification(make_sdk, gateway_sim_process, capfd):
    sdk = make_sdk()
    calls = Recorder()

    def on_order(text, record):
        calls(text)
        if text == "[bad]":
            raise ValueError("from the callback")

    sdk.set_on_order(on_order)
    sdk.set_on_filled(5)  # accepted; calling it fails in the listener
    sim = gateway_sim_process
    sim.push("fill", {"tten": "F"})
    sim.push("order", {"_oxtp": 0, "txen": "bad"})
    sim.push("order", {"_oxtp": 0, "txen": "good"})
    assert calls.wait(2) == [("[bad]",), ("[good]",)]
    out, err = capfd.readouterr()
    assert "from the callback" not in out + err and "not callable" not in out + err


def test_unset_slots_drop_and_setters_replace(make_sdk, gateway_sim_process):
    sdk = make_sdk()
    sim = gateway_sim_process
    first, second, marks = Recorder(), Recorder(), Recorder()
    sdk.set_on_filled(marks)

    def passed(count):  # every order pushed before the mark has been taken up
        sim.push("fill", {"tten": "mark"})
        marks.wait(count)

    sim.push("order", {"_oxtp": 0, "txen": "dropped"})  # no callback yet
    passed(1)
    sdk.set_on_order(first)
    sim.push("order", {"_oxtp": 0, "txen": "one"})
    first.wait(1)
    sdk.set_on_order(None)
    sim.push("order", {"_oxtp": 0, "txen": "dropped too"})
    passed(2)
    sdk.set_on_order(second)
    sim.push("order", {"_oxtp": 0, "txen": "two"})
    passed(3)
    assert first.calls == [("[one]", None)] and second.calls == [("[two]", None)]


def test_setter_releases_the_previous_callback(make_sdk):
    sdk = make_sdk()
    callback = Recorder()
    before = sys.getrefcount(callback)
    # The listener may be running the callback with the connect event just then; the counts are
    # read once such a call has returned and dropped its own references.
    sdk.set_on_event(callback)
    assert wait_until(lambda: sys.getrefcount(callback) == before + 1), sys.getrefcount(callback)
    sdk.set_on_event(lambda *a: None)
    assert wait_until(lambda: sys.getrefcount(callback) == before), sys.getrefcount(callback)
    sdk.set_on_event(callback)
    sdk.set_on_event(None)
    assert wait_until(lambda: sys.getrefcount(callback) == before), sys.getrefcount(callback)
    with pytest.raises(TypeError):
        sdk.set_on_event()
    with pytest.raises(TypeError):
        sdk.set_on_event(1, 2)


def test_setters_inside_callbacks_and_from_other_threads(make_sdk, gateway_sim_process):
    sdk = make_sdk()
    replacement = Recorder()
    stop = threading.Event()

    class Reentrant:
        """Replaces itself from inside the call; its release runs a setter again."""

        def __call__(self, text, record):
            sdk.set_on_order(replacement)
            sdk.set_on_filled(self)

        def __del__(self):
            sdk.set_on_order_changed(None)

    def churn():
        while not stop.is_set():
            sdk.set_on_filled(lambda *a: time.sleep(0.001))
            sdk.set_on_event(None)

    sdk.set_on_order(Reentrant())
    sdk.set_on_filled(lambda *a: time.sleep(0.001))
    worker = threading.Thread(target=churn)
    worker.start()
    try:
        for _ in range(20):
            gateway_sim_process.push("fill", {"tten": "F"})
        gateway_sim_process.push("order", {"_oxtp": 0, "txen": "first"})
        gateway_sim_process.push("order", {"_oxtp": 0, "txen": "second"})
        assert replacement.wait(1) == [("[second]", None)]
    finally:
        stop.set()
        worker.join(10)
    assert not worker.is_alive()
    # The stored callbacks refer to sdk through their closures: break that cycle.
    for setter in (sdk.set_on_order, sdk.set_on_order_changed, sdk.set_on_filled, sdk.set_on_event):
        setter(None)


def test_listener_thread_ends_with_the_last_holder(gateway_sim_process, in_temp_dir):
    baseline = thread_names().count(LISTENER_NAME)
    sdk = CoreSDK(gateway_sim_process.url)
    assert thread_names().count(LISTENER_NAME) == baseline + 1
    accounting = sdk.accounting
    sdk.set_on_event(events := Recorder())
    del sdk
    time.sleep(0.2)
    assert thread_names().count(LISTENER_NAME) == baseline + 1  # the Accounting holds the SDK
    del accounting
    assert wait_until(lambda: thread_names().count(LISTENER_NAME) == baseline)
    assert sys.getrefcount(events) == 2  # the listener let the callback go


def test_logins_and_their_failure_messages(make_sdk, gateway_sim_process, gateway_pki, in_temp_dir, capfd):
    sdk = make_sdk()
    user = gateway_pki.user("user")
    sdk.set_on_event(events := Recorder())
    gateway_sim_process.command("set_login", settings={"users": {user.personal_id: "right"},
                                                       "notice": {"auec": "請更換密碼", "auea": "!"}})
    failures = [
        (sdk.login, (user.personal_id, "right", str(in_temp_dir / "missing.p12"), user.password),
         "The cert file location my be wrong No such file or directory (os error 2)"),
        (sdk.login, (user.personal_id, "right", str(user.file), "not the password"), "Certifivate Key error"),
        (sdk.login, (user.personal_id, "wrong", str(user.file), user.password),
         "Login Error, 登入失敗，身分證字號或密碼錯誤"),
        (sdk.dma_login, (user.personal_id, "right"), "The DMA settint file location my be wrong ./dma_setting.json"),
    ]
    for login, arguments, message in failures:
        result = login(*arguments)
        assert (result.is_success, result.data, result.message) == (False, None, message)
    with pytest.raises(TypeError, match="argument 'personal_id'"):
        sdk.login(1, "right", str(user.file), user.password)
    with pytest.raises(TypeError):
        sdk.dma_login(user.personal_id)

    result = sdk.login(personal_id=user.personal_id, cert_path=str(user.file), cert_pass=user.password, **{"pass": "right"})
    assert result.is_success and result.message is None
    assert [(a.branch_no, a.account, a.account_type) for a in result.data] == [
        ("6460", "9801234", "stock"), ("6461", "9802222", "stock")]
    assert type(result.data[0]).__name__ == "Account" and result.data[0].name
    events.wait_for(lambda calls: {("201", "請更換密碼，!"), ("200", "logged in")} <= set(calls))
    assert "請更換密碼，!\n" in capfd.readouterr().out

    (in_temp_dir / "dma_setting.json").write_text("{}")
    result = sdk.dma_login(user.personal_id, "right")
    assert result.is_success and [a.account for a in result.data] == ["9801234"]


LOGIN_SCRIPT = textwrap.dedent("""
    import sys
    from _zelvo_qiv import CoreSDK

    url, personal_id, cert_path, cert_pass = sys.argv[1:5]
    result = CoreSDK(url).login(personal_id, "pw", cert_path, cert_pass)
    print(result.is_success, result.message, [a.account for a in result.data or []])
""")


@pytest.mark.parametrize("python", [sys.executable] + other_interpreters())
def test_simulator_under_every_interpreter_serves_a_tls_login(python, start_gateway_sim_process, gateway_pki,
                                                             tmp_path):
    """The simulator under this interpreter and every other one found: its TLS upgrade takes a
    different path before Python 3.11, and some releases (3.10, Debian 12's 3.11.2) read an
    accepted connection before it is upgraded unless held. A client whose ClientHello follows the
    TCP connect at once must complete its handshake (the accepted connection holds its bytes for
    the upgrade), then a login works."""
    done = subprocess.run([python, PACKAGES_SCRIPT, "lacking", "module"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    if done.stdout.split():
        pytest.skip(f"{python} lacks {done.stdout.strip()}")
    sim = start_gateway_sim_process(tls=True, python=python)
    context = ssl.create_default_context(cafile=str(gateway_pki.ca))
    with socket.create_connection(("127.0.0.1", urllib.parse.urlsplit(sim.url).port), timeout=10) as raw:
        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
            assert tls.version()
    user = gateway_pki.user("user")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(zq.__file__))
    done = subprocess.run([sys.executable, "-c", LOGIN_SCRIPT, sim.url, user.personal_id, str(user.file), user.password],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "True None ['9801234', '9802222']\n"), done.stderr


def test_error_texts_keep_a_nul_and_what_follows(make_sdk, gateway_sim_process, gateway_pki):
    """A gateway cause holding a NUL reaches Python whole, in a result and in a ValueError."""
    sdk = make_sdk()
    user = gateway_pki.user("user")
    gateway_sim_process.command("set_login", settings={"fail": {"phase1": "bad\0tail"}})
    result = sdk.login(user.personal_id, "pw", str(user.file), user.password)
    assert (result.is_success, result.message) == (False, "Login Error, bad\0tail")
    gateway_sim_process.command("set_reply", oprn="Ath3rdAUTHN",
                                body={"TAStatus": {"date": "20240115", "time": "093015123", "code": 1, "count": 0,
                                                   "cause": "bad\0tail", "erro": "1"}})
    with pytest.raises(ValueError) as raised:
        sdk.exchange_realtime_token()
    assert str(raised.value) == "Login Error, bad\0tail"


def test_disconnect_pong_missed_and_reconnect_by_login(make_sdk, gateway_sim_process, gateway_pki):
    sdk = make_sdk()
    user = gateway_pki.user("user")
    sdk.set_on_event(events := Recorder())
    sdk.set_on_order(orders := Recorder())
    assert sdk.login(user.personal_id, "pw", str(user.file), user.password).is_success
    events.wait_for(lambda calls: ("200", "logged in") in calls)

    gateway_sim_process.command("stop_reading")  # our pings go unanswered
    # The next ping may be 7 s away and its pong is looked for 3 s after it: up to 10 s, on a
    # machine with nothing else to do.
    events.wait_for(lambda calls: ("301", "pong missed") in calls, timeout=40)
    gateway_sim_process.command("drop")
    events.wait_for(lambda calls: ("300", "disconnect") in calls)  # logged in when it ended
    assert sdk.stock is not None

    del events.calls[:]
    assert sdk.login(user.personal_id, "pw", str(user.file), user.password).is_success
    events.wait_for(lambda calls: calls[-2:] == [("100", "connected"), ("200", "logged in")])
    gateway_sim_process.push("order", {"_oxtp": 0, "txen": "after reconnect"})
    assert orders.wait(1) == [("[after reconnect]", None)]


def test_logout_and_event_recovery(make_sdk, gateway_sim_process, gateway_pki):
    sdk = make_sdk()
    with pytest.raises(ValueError) as before_login:
        sdk.recover_event_data()
    assert str(before_login.value) == "Not Login Error"
    sdk.set_on_event(events := Recorder())
    assert sdk.logout() is True  # also when not logged in
    # logout returns once the connection's end has been reported, so a login straight after it
    # reconnects instead of writing to the closing connection.
    events.wait_for(lambda calls: ("302", "manual disconnect") in calls)
    del events.calls[:]

    user = gateway_pki.user("user")
    assert sdk.login(user.personal_id, "pw", str(user.file), user.password).is_success
    since = len(gateway_sim_process.frames())
    assert sdk.recover_event_data() is None
    assert gateway_sim_process.wait_frames(1, since=since)[0]["header"]["_oprn"] == "XCPRecover"
    assert sdk.logout() is True
    assert sdk.login(user.personal_id, "pw", str(user.file), user.password).is_success
    assert sdk.logout() is True
    events.wait_for(lambda calls: calls.count(("302", "manual disconnect")) == 2)
    with pytest.raises(ValueError, match="^Not Login Error$"):
        sdk.recover_event_data()
    with pytest.raises(TypeError):
        sdk.logout(1)


LOG_SCRIPT = textwrap.dedent("""
    import sys, threading
    from _zelvo_qiv import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce

    pushed = threading.Event()
    url, personal_id, password, cert_path, cert_pass = sys.argv[1:]
    sdk = CoreSDK(url)
    sdk.set_on_order(lambda text, record: text and "logged push" in text and pushed.set())
    login = sdk.login(personal_id, password, cert_path, cert_pass)
    assert login.is_success
    order = Order(buy_sell=BSAction.Buy, symbol="2881", quantity=2000, market_type=MarketType.Common,
                  price_type=PriceType.Limit, time_in_force=TimeInForce.ROD, order_type=OrderType.Stock,
                  price="66")
    assert sdk.stock.place_order(login.data[0], order).is_success  # signed with the certificate
    print("ready", flush=True)
    sys.stdin.readline()
    assert pushed.wait(10)
""")


# Secrets a gateway might echo back after the login and the signed order, each with the record
# that logs it masked: (what, control command, its arguments from the password, the login's
# signature and the order's signature, the record). Ids 4000000000 and up are no call's.
ECHOES = [
    ("login reply for an id nobody waits for", "send_reply",
     lambda password, login, order: {"request_id": "4000000000", "header": {"_oprn": "AthMFAAUTHN"},
                                     "body": {"auin": password, "auth": login, "_sign": order}},
     'duplicate requestID, 4000000000 Raw(Object {"_sign": String("***"), "auin": String("***"), '
     '"auth": String("***")})'),
    ("reply whose header names no function code", "send_reply",
     lambda password, login, order: {"request_id": "4000000001", "body": {"auin": password, "auth": login}},
     'duplicate requestID, 4000000001 Raw(Object {"auin": String("***"), "auth": String("***")})'),
    ("secrets nested in a push", "push",
     lambda password, login, order: {"kind": "other",
                                     "body": {"echo": [{"p": {"auin": password, "auth": login}, "_sign": order}]}},
     'notify else {"echo":[{"_sign":"***","p":{"auin":"***","auth":"***"}}]}, need to handle'),
]


def run_logging_program(tmp_path, script_text, arguments, while_ready):
    """Runs script_text with `arguments` in tmp_path, calls while_ready() once it prints "ready",
    then lets it end; the texts of the daily log files it wrote, by name ("client", "notify",
    "program", its Base64 lines decoded)."""
    script = tmp_path / "logging_program.py"
    script.write_text(script_text)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = Script([sys.executable, str(script), *arguments], 30, cwd=tmp_path, env=env)
    try:
        assert run.stdout.readline() == "ready\n", run.finish()
        while_ready()
        run.stdin.write("go\n")
        code, out, err = run.finish()
    finally:
        run.kill()
    assert (run.hung.is_set(), code) == (False, 0), (out, err)
    log, suffix = tmp_path / "log", ".log." + time.strftime("%Y%m%d")
    texts = {name.removesuffix(suffix): (log / name).read_text() for name in os.listdir(log)}
    assert all(name in ("client", "notify", "program") for name in texts), texts.keys()
    if "program" in texts:
        texts["program"] = "\n".join(base64.b64decode(line).decode() for line in texts["program"].splitlines())
    return texts


def test_log_files_under_the_working_directory(gateway_sim_process, gateway_pki, tmp_path):
    """The first CoreSDK of a process sets up the three daily files under ./log; no password, no
    login signature and no order signature reaches them (a signed frame copied from the log would
    replay), not even when the gateway echoes them back."""
    user = gateway_pki.user("user")
    password = "Secret-Login-Word-42"
    gateway_sim_process.command("set_login", settings={"users": {user.personal_id: password}})
    sent = {}

    def echo_secrets():
        sent.update({(f.get("header") or {}).get("_oprn"): f["params"] for f in gateway_sim_process.frames()})
        login = sent["AthMFAAUTHN"]["auth"]  # the second step's, the last of that code
        signature = sent["SetXBFTXOrd"]["_sign"]
        for _, command, arguments, _ in ECHOES:
            gateway_sim_process.command(command, **arguments(password, login, signature))
        # Pushed last: once the program has it, every echo above has been logged.
        gateway_sim_process.push("order", {"_oxtp": 0, "txen": "E9", "txec": "logged push"})

    texts = run_logging_program(
        tmp_path, LOG_SCRIPT, [gateway_sim_process.url, user.personal_id, password, str(user.file), user.password],
        echo_secrets)
    assert sorted(texts) == ["client", "notify", "program"]
    client, notify, program = texts["client"], texts["notify"], texts["program"]
    assert "[login]" in client or "login" in client
    assert '"txec":"logged push"' in notify
    assert "[ws response body]" in program and "logged push" in program and "AthMFAAUTHN" in program
    assert '"_oprn":"SetXBFTXOrd"' in program and '"_sign":"***"' in program
    for what, _, _, record in ECHOES:
        assert record in program, what
    for text in (client, notify, program):
        for secret in (password, user.password, sent["AthMFAAUTHN"]["auth"], sent["SetXBFTXOrd"]["_sign"]):
            assert secret not in text


MALFORMED_LOG_SCRIPT = textwrap.dedent("""
    import sys, threading
    from _zelvo_qiv import CoreSDK

    pushed = threading.Event()
    sdk = CoreSDK(sys.argv[1])
    sdk.set_on_order(lambda text, record: text and "logged push" in text and pushed.set())
    print("ready", flush=True)
    sys.stdin.readline()
    assert pushed.wait(10)
""")

MALFORMED_SECRET = "Malformed-Frame-Secret-93"


# Bodies after a reply header for an id nobody waits for: one that does not parse is logged up to
# its first secret key, the rest masked; one that parses with every string of the secret masked.
@pytest.mark.parametrize("body, logged", [
    pytest.param('{"auin":,"SECRET"}', '{"***', id="value missing"),
    pytest.param('{"auth"}:"SECRET"}', '{"***', id="closer after the key"),
    pytest.param('{"_sign":["x"]],"SECRET"]}', '{"***', id="stray closer in the secret array"),
    pytest.param("{'auth':'SECRET'}", "{'***", id="single quotes"),
    pytest.param('{auth:"SECRET"}', "{***", id="key without quotes"),
    pytest.param('{"auth":["SECRET",{"k":["SECRET"]}],"n":"x"}', '{"auth":["***",{"k":["***"]}],"n":"x"}',
                 id="parses: strings in an array under the key"),
])
def test_malformed_frames_are_logged_with_their_secrets_masked(gateway_sim_process, tmp_path, body, logged):
    """A frame that does not read is still logged, and whatever its shape, no secret of it
    reaches any of the three log files."""
    header = '{"_requestID":"4000000002"}'

    def send_frame():
        frame = header + body.replace("SECRET", MALFORMED_SECRET)
        assert gateway_sim_process.command("send_text", text=frame) == 1
        gateway_sim_process.push("order", {"_oxtp": 0, "txen": "E9", "txec": "logged push"})

    texts = run_logging_program(tmp_path, MALFORMED_LOG_SCRIPT, [gateway_sim_process.url], send_frame)
    assert "[ws response body]" + header + logged in texts["program"]
    for text in texts.values():
        assert MALFORMED_SECRET not in text


EXIT_SCRIPT = textwrap.dedent("""
    import random, sys, time
    from _zelvo_qiv import CoreSDK

    def busy(*args):
        time.sleep(0.0005)  # the interpreter lock is given up inside the callback
        str(args)

    sdk = CoreSDK(sys.argv[1])
    sdk.set_on_order(busy)
    sdk.set_on_filled(busy)
    sdk.set_on_event(busy)
    stock = sdk.stock
    time.sleep(random.uniform(0.0, 0.3))
    if random.random() < 0.5:
        del sdk  # exit with only the Stock holding the connection
    print("exiting", flush=True)
""")


def test_interpreter_exit_during_pushes_is_clean(gateway_sim_process, tmp_path):
    """A program that exits while pushes keep arriving exits with 0, promptly, every time."""
    script = tmp_path / "exit_mid_stream.py"
    script.write_text(EXIT_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    stop = threading.Event()

    def pusher():
        while not stop.is_set():
            gateway_sim_process.push("order", {"_oxtp": 0, "txen": "E", "txec": "x" * 50})
            gateway_sim_process.push("fill", FILL)
            time.sleep(0.002)

    feeder = threading.Thread(target=pusher)
    feeder.start()
    failures = []
    runs = []
    try:
        for _ in range(10):
            runs = [Script([sys.executable, str(script), gateway_sim_process.url], 30, cwd=tmp_path, env=env)
                    for _ in range(10)]
            for run in runs:
                code, out, err = run.finish()
                if run.hung.is_set():
                    failures.append(("hung", out, err))
                elif code != 0 or out.strip() != "exiting":
                    failures.append((code, out, err))
    finally:
        for run in runs:
            run.kill()
        stop.set()
        feeder.join(10)
    assert failures == []


BACKLOG_EXIT_SCRIPT = textwrap.dedent("""
    import sys, threading, time
    from _zelvo_qiv import CoreSDK

    started = threading.Event()

    def slow(*args):
        print("call", flush=True)
        started.set()
        time.sleep(0.1)

    sdk = CoreSDK(sys.argv[1])
    sdk.set_on_order(slow)
    print("ready", flush=True)
    assert started.wait(10)
    time.sleep(0.3)  # the rest of the pushes are queued behind the running callback by now
    print("exiting", flush=True)
""")


def test_exit_waits_only_for_the_running_callback(gateway_sim_process, tmp_path):
    """Exit begins with a backlog of queued pushes: at most the callback already running
    finishes, no further one starts."""
    script = tmp_path / "exit_with_backlog.py"
    script.write_text(BACKLOG_EXIT_SCRIPT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = Script([sys.executable, str(script), gateway_sim_process.url], 30, cwd=tmp_path, env=env)
    try:
        assert run.stdout.readline() == "ready\n", run.finish()
        for n in range(40):
            gateway_sim_process.push("order", {"_oxtp": 0, "txen": f"E{n}"})
        code, out, err = run.finish()
    finally:
        run.kill()
    assert (run.hung.is_set(), code, err) == (False, 0, ""), out
    before, exiting, after = out.partition("exiting\n")
    assert exiting and before.count("call") < 40
    assert after.count("call") <= 1, out
