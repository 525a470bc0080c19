"""The five trading enum classes: members, text, integer value, comparisons."""
import pytest

from _zelvo_qiv import BSAction, MarketType, OrderType, PriceType, TimeInForce

MEMBERS = {
    BSAction: ["Buy", "Sell", "UnSupported", "UnDefined"],
    TimeInForce: ["ROD", "FOK", "IOC", "UnSupported", "UnDefined"],
    OrderType: ["Stock", "Margin", "Short", "SBL", "DayTrade", "UnSupported", "UnDefined"],
    PriceType: ["Limit", "Market", "LimitUp", "LimitDown", "Reference", "UnSupported", "UnDefined"],
    MarketType: ["Common", "Fixing", "Odd", "IntradayOdd", "Emg", "EmgOdd", "UnSupported", "UnDefined"],
}


@pytest.mark.parametrize("cls", MEMBERS)
def test_members_text_and_position(cls):
    for position, name in enumerate(MEMBERS[cls]):
        member = getattr(cls, name)
        assert type(member) is cls
        assert member is getattr(cls, name)
        assert int(member) == position
        assert repr(member) == str(member) == format(member) == f"{cls.__name__}.{name}"
    assert cls.__module__ == "builtins" and cls.__doc__ is None


@pytest.mark.parametrize("cls", MEMBERS)
def test_no_constructor_no_hash(cls):
    for args in ((), (0,)):
        with pytest.raises(TypeError) as e:
            cls(*args)
        assert str(e.value) == "No constructor defined"
    with pytest.raises(TypeError):
        hash(getattr(cls, MEMBERS[cls][0]))
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


class Idx:
    def __index__(self):
        return 1


@pytest.mark.parametrize("left, right, equal", [
    (BSAction.Sell, 1, True),
    (1, BSAction.Sell, True),
    (BSAction.Sell, True, True),
    (BSAction.Sell, Idx(), True),
    (BSAction.Sell, 0, False),
    (BSAction.Sell, 1.0, False),
    (BSAction.Buy, 2**64, False),
    (BSAction.Buy, -2**63, False),
    (BSAction.Buy, "Buy", False),
    (BSAction.Buy, None, False),
    (BSAction.Buy, TimeInForce.ROD, False),
    (BSAction.Buy, BSAction.Buy, True),
    (BSAction.Buy, BSAction.Sell, False),
    (MarketType.UnDefined, 7, True),
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_ordering_and_index_are_refused():
    with pytest.raises(TypeError):
        BSAction.Buy < BSAction.Sell
    with pytest.raises(TypeError):
        [10, 20][BSAction.Sell]
    with pytest.raises(TypeError):
        range(BSAction.Sell)
    assert bool(BSAction.Buy) is True


def test_members_cannot_be_changed():
    with pytest.raises(AttributeError):
        BSAction.Buy.value = 1
