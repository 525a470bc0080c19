"""The binding layer: class registry, argument matching and kinds, borrow flags, result objects.

Kinds that no public callable uses yet are reached through the hidden test submodule
`_zelvo_qiv._testing` (built into test builds only).
"""
import gc
import sys
import tracemalloc
import weakref

import pytest

import _zelvo_qiv

t = _zelvo_qiv._testing
Account = t.class_named("Account")
CustomReturnType = t.class_named("CustomReturnType")
Sample = t.class_named("Sample")


def sample(label="s"):
    return t.make_sample(label)


# --- class registry -------------------------------------------------------------------------

def test_classes_are_builtins_heap_types_without_dict_or_weakrefs():
    for cls, doc in ((Account, "Account"), (CustomReturnType, None), (Sample, None)):
        assert cls.__module__ == "builtins"
        assert cls.__qualname__ == cls.__name__
        assert cls.__doc__ == doc
    obj = t.make_result(True, None)
    with pytest.raises(TypeError):
        weakref.ref(obj)
    with pytest.raises(AttributeError):
        obj.anything = 1
    assert not hasattr(obj, "__dict__")


@pytest.mark.parametrize("cls", [Account, CustomReturnType, Sample])
def test_classes_without_constructor_refuse_every_call(cls):
    for args, kwargs in (((), {}), ((1, 2), {}), ((), {"x": 1})):
        with pytest.raises(TypeError) as e:
            cls(*args, **kwargs)
        assert str(e.value) == "No constructor defined"


@pytest.mark.parametrize("cls", [Account, CustomReturnType])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_type_object_is_made_once():
    assert type(t.make_result(True, None)) is CustomReturnType
    assert type(t.make_account("a", "b", "c", "d")) is Account


# --- argument matching ----------------------------------------------------------------------
# read_plain(record, text, quantity, unblock=None, note=None, callback=None)

@pytest.mark.parametrize("call, text", [
    (lambda s: t.read_plain(s, "x", 1, None, None, None, 7),
     "_testing.read_plain() takes from 3 to 6 positional arguments but 7 were given"),
    (lambda s: t.read_account(1, 2),
     "_testing.read_account() takes 1 positional arguments but 2 were given"),
    (lambda s: t.read_plain(s, "x", 1, bogus=1),
     "_testing.read_plain() got an unexpected keyword argument 'bogus'"),
    (lambda s: t.read_plain(s, "x", 1, **{"a\0b": 1}),
     "_testing.read_plain() got an unexpected keyword argument 'a\0b'"),
    (lambda s: t.read_plain(s, "x", 1, text="x"),
     "_testing.read_plain() got multiple values for argument 'text'"),
    (lambda s: t.read_plain(),
     "_testing.read_plain() missing 3 required positional arguments: 'record', 'text', and 'quantity'"),
    (lambda s: t.read_plain(s),
     "_testing.read_plain() missing 2 required positional arguments: 'text' and 'quantity'"),
    (lambda s: t.read_plain(s, quantity=1),
     "_testing.read_plain() missing 1 required positional argument: 'text'"),
    (lambda s: t.read_account(),
     "_testing.read_account() missing 1 required positional argument: 'account'"),
])
def test_matching_errors(call, text):
    with pytest.raises(TypeError) as e:
        call(sample())
    assert type(e.value) is TypeError
    assert str(e.value) == text


def test_matching_by_keyword_and_defaults():
    s = sample("k")
    cb = object()
    assert t.read_plain(quantity=3, text="t", record=s) == ("k", "t", 3, False, None, None)
    assert t.read_plain(s, "t", 3, None, None, cb) == ("k", "t", 3, False, None, cb)
    assert t.read_plain(s, "t", 3, unblock=True, note="n") == ("k", "t", 3, True, "n", None)


def test_matching_runs_before_any_argument_is_read():
    # A wrong first argument is not reported while the arguments do not match.
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'zz'"):
        t.read_plain("not a sample", "t", 1, zz=1)


# --- argument kinds -------------------------------------------------------------------------

class StrSub(str):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("kwargs, text", [
    ({"record": "x"}, "argument 'record': 'str' object cannot be converted to 'Sample'"),
    ({"text": None}, "argument 'text': 'NoneType' object cannot be converted to 'PyString'"),
    ({"text": b"t"}, "argument 'text': 'bytes' object cannot be converted to 'PyString'"),
    ({"unblock": 1}, "argument 'unblock': 'int' object cannot be converted to 'PyBool'"),
    ({"note": 5}, "argument 'note': 'int' object cannot be converted to 'PyString'"),
])
def test_kind_conversion_errors(kwargs, text):
    args = {"record": sample(), "text": "t", "quantity": 1}
    args.update(kwargs)
    with pytest.raises(TypeError) as e:
        t.read_plain(**args)
    assert type(e.value) is TypeError
    assert str(e.value) == text


def test_first_failing_parameter_is_reported():
    with pytest.raises(TypeError, match="^argument 'text': "):
        t.read_plain(sample(), 1, "not an int", unblock=1)


def test_text_kind():
    assert t.read_plain(sample(), StrSub("sub"), 1)[1] == "sub"
    assert t.read_plain(sample(), "中文", 1, note="é")[1:5:3] == ("中文", "é")
    with pytest.raises(UnicodeEncodeError):  # the interpreter's error, no prefix
        t.read_plain(sample(), "\ud800", 1)


def test_integer_kind():
    assert t.read_plain(sample(), "t", True)[2] == 1
    assert t.read_plain(sample(), "t", Index(-5))[2] == -5
    assert t.read_plain(sample(), "t", 2**63 - 1)[2] == 2**63 - 1
    with pytest.raises(TypeError) as e:
        t.read_plain(sample(), "t", 1.0)
    assert str(e.value).startswith("argument 'quantity': ")
    for big in (2**63, -2**63 - 1):
        with pytest.raises(OverflowError) as e:
            t.read_plain(sample(), "t", big)
        assert str(e.value) == "Python int too large to convert to C long"


def test_optional_flag_and_any():
    assert t.read_plain(sample(), "t", 1, unblock=None)[3] is False
    assert t.read_plain(sample(), "t", 1, unblock=False)[3] is False
    assert t.read_plain(sample(), "t", 1, unblock=True)[3] is True
    assert t.read_plain(sample(), "t", 1, callback=None)[5] is None


def test_prefix_only_for_exact_type_error_and_keeps_cause():
    class Sub(TypeError):
        pass

    class RaisesSub:
        def __index__(self):
            raise Sub("sub")

    with pytest.raises(Sub) as e:
        t.read_plain(sample(), "t", RaisesSub())
    assert str(e.value) == "sub"

    root = KeyError("root")

    class RaisesChained:
        def __index__(self):
            raise TypeError("inner") from root

    with pytest.raises(TypeError) as e:
        t.read_plain(sample(), "t", RaisesChained())
    assert str(e.value) == "argument 'quantity': inner"
    assert e.value.__cause__ is root

    class RaisesWithNul:
        def __index__(self):
            raise TypeError("in\0ner")

    with pytest.raises(TypeError) as e:
        t.read_plain(sample(), "t", RaisesWithNul())
    assert str(e.value) == "argument 'quantity': in\0ner"

    class RaisesValue:
        def __index__(self):
            raise ValueError("plain")

    with pytest.raises(ValueError, match="^plain$"):
        t.read_plain(sample(), "t", RaisesValue())


def test_account_kind():
    acc = t.make_account("Name", "6460", "1234567", "S")
    assert (acc.name, acc.branch_no, acc.account, acc.account_type) == ("Name", "6460", "1234567", "S")
    assert t.read_account(acc) == ("Name", "6460", "1234567", "S")
    assert str(acc) == repr(acc) == ('Account {\n    name: "Name",\n    branch_no: "6460",\n'
                                     '    account: "1234567",\n    account_type: "S",\n}')
    with pytest.raises(AttributeError):
        acc.name = "other"
    for wrong, type_name in ((sample(), "Sample"), ("acc", "str"), (None, "NoneType")):
        with pytest.raises(TypeError) as e:
            t.read_account(wrong)
        assert str(e.value) == f"argument 'account': '{type_name}' object cannot be converted to 'Account'"


class Seq:
    """A sequence by __getitem__ and __len__ only."""

    def __init__(self, items, fail_at=None, error=ValueError):
        self.items, self.fail_at, self.error = items, fail_at, error

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if i == self.fail_at:
            raise self.error("boom")
        return self.items[i]


def gen():
    yield sample()


@pytest.mark.parametrize("value, text", [
    ("abc", "Can't extract `str` to `Vec`"),
    (StrSub(""), "Can't extract `str` to `Vec`"),
    ({}, "'dict' object cannot be converted to 'Sequence'"),
    (set(), "'set' object cannot be converted to 'Sequence'"),
    (gen(), "'generator' object cannot be converted to 'Sequence'"),
    (None, "'NoneType' object cannot be converted to 'Sequence'"),
    (5, "'int' object cannot be converted to 'Sequence'"),
    (b"a", "'int' object cannot be converted to 'Sample'"),
    ([sample(), sample(), "third"], "'str' object cannot be converted to 'Sample'"),
])
def test_sequence_kind_errors(value, text):
    with pytest.raises(TypeError) as e:
        t.read_samples(value)
    assert type(e.value) is TypeError
    assert str(e.value) == "argument 'orders': " + text


def test_sequence_kind_accepts_any_sequence_in_order():
    a, b = sample("a"), sample("b")
    assert t.read_samples([a, b, a]) == ["a", "b", "a"]
    assert t.read_samples((b,)) == ["b"]
    assert t.read_samples([]) == []
    assert t.read_samples(b"") == []
    assert t.read_samples(Seq([a, b])) == ["a", "b"]


def test_sequence_iteration_errors():
    with pytest.raises(ValueError, match="^boom$"):
        t.read_samples(Seq([sample(), sample()], fail_at=1))
    with pytest.raises(TypeError) as e:
        t.read_samples(Seq([sample(), sample()], fail_at=1, error=TypeError))
    assert str(e.value) == "argument 'orders': boom"


def test_sequence_copies_are_released_on_failure():
    gc.collect()  # samples of earlier tests still awaiting collection must not count
    before = t.live_samples()
    items = [sample(str(i)) for i in range(5)]
    with pytest.raises(TypeError):
        t.read_samples(items + ["bad"])
    del items
    gc.collect()
    assert t.live_samples() == before


# --- borrow flags and setters ---------------------------------------------------------------

def test_exclusive_borrow_blocks_reads_and_copies():
    s = sample("x")
    for read in (lambda: s.label, lambda: t.read_samples([s]), lambda: t.read_plain(s, "t", 1)):
        with pytest.raises(RuntimeError) as e:
            t.hold_exclusive(s, read)
        assert type(e.value) is RuntimeError
        assert str(e.value) == "Already mutably borrowed"
    assert s.label == "x"  # the flag is free again


def test_shared_borrow_blocks_setters_but_not_readers():
    s = sample("x")
    with pytest.raises(RuntimeError) as e:
        t.hold_shared(s, lambda: setattr(s, "count", 3))
    assert str(e.value) == "Already borrowed"
    assert t.hold_shared(s, lambda: t.hold_shared(s, lambda: s.label)) == "x"
    s.count = 3
    assert s.count == 3


def test_setter_reads_its_value_before_borrowing():
    s = sample("x")
    s.count = Index(len(s.label) + 6)  # the conversion reads the object being set
    assert s.count == 7


def test_setter_kinds():
    s = sample()
    s.ratio = 2
    assert s.ratio == 2.0
    s.flag = True
    assert s.flag is True
    s.count = -2**31
    assert s.count == -2**31
    s.label = "new"
    assert s.label == "new"
    for value in (2**31, -2**31 - 1, 2**64):
        with pytest.raises(OverflowError):
            s.count = value
    with pytest.raises(TypeError) as e:
        s.flag = 1
    assert str(e.value) == "'int' object cannot be converted to 'PyBool'"
    with pytest.raises(TypeError) as e:
        s.label = None
    assert str(e.value) == "'NoneType' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError):
        s.ratio = "1.5"
    assert (s.count, s.flag, s.label) == (-2**31, True, "new")


# --- CustomReturnType -----------------------------------------------------------------------

def test_custom_return_type_success_and_failure():
    data = [t.make_account("n", "b", "a", "t")]
    ok = t.make_result(True, data)
    assert ok.is_success is True and ok.message is None
    assert ok.data is data and ok.data is ok.data
    bad = t.make_result(False, None, "Not Login Error")
    assert (bad.is_success, bad.data, bad.message) == (False, None, "Not Login Error")
    assert str(bad) == repr(bad) == "Result {\n  is_success: False,\n  message: Not Login Error,\n  data: None\n}"
    assert str(t.make_result(True, [])) == "Result {\n  is_success: True,\n  message: None,\n  data: []\n}"
    with pytest.raises(AttributeError):
        ok.is_success = False


def test_custom_return_type_text_uses_str_of_data_and_passes_its_error():
    class Data:
        def __str__(self):
            return "line1\nline2 \"q\""

    assert str(t.make_result(True, Data())).endswith("data: line1\nline2 \"q\"\n}")
    assert str(t.make_result(False, None, 'say "hi" 查無資料')).split("\n")[2] == '  message: say "hi" 查無資料,'

    class Broken:
        def __str__(self):
            raise ValueError("no text")

    with pytest.raises(ValueError, match="no text"):
        str(t.make_result(True, Broken()))


# --- leaks ----------------------------------------------------------------------------------

def _churn(make, rounds=10_000):
    for _ in range(rounds):
        make()


@pytest.mark.parametrize("cls, make", [
    (CustomReturnType, lambda: t.make_result(True, [1, "two"])),
    (Account, lambda: t.make_account("name", "branch", "account", "type")),
    (Sample, lambda: sample("a fairly long label that the allocator must give back")),
])
def test_ten_thousand_objects_leave_no_trace(cls, make):
    _churn(make, 100)  # warm caches and free lists
    gc.collect()
    refs_before = sys.getrefcount(cls)
    live_before = t.live_samples()
    tracemalloc.start()
    try:
        snapshot_before = tracemalloc.take_snapshot()
        _churn(make)
        gc.collect()
        grown = sum(stat.size_diff for stat in tracemalloc.take_snapshot().compare_to(snapshot_before, "filename"))
    finally:
        tracemalloc.stop()
    assert sys.getrefcount(cls) == refs_before
    assert t.live_samples() == live_before
    assert grown < 64 * 1024  # a single leaked object per call would be > 500 kB


def test_failed_class_set_up_is_reported_and_retried(capfd):
    # The first attempt reports the cause; the second (made while making an object) prints it
    # and abandons the operation; the third succeeds.
    with pytest.raises(RuntimeError) as e:
        t.class_named("Flaky")
    assert str(e.value) == "An error occurred while initializing class Flaky"
    assert type(e.value.__cause__) is ValueError and str(e.value.__cause__) == "not yet"
    with pytest.raises(RuntimeError) as e:
        t.make_flaky()
    assert str(e.value) == "failed to create type object for Flaky"
    assert "An error occurred while initializing class Flaky" in capfd.readouterr().err
    flaky = t.class_named("Flaky")
    assert flaky.member == 3
    assert type(t.make_flaky()) is flaky
