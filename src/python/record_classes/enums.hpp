// enums.hpp
//
// The Python classes of the five trading enums (BSAction, TimeInForce, OrderType, PriceType,
// MarketType). Their members are class attributes made once per process; every other enum
// object (an attribute read from a record) is a new object that equals its member. An enum
// object answers repr(), int() (its position) and == / != (against integers through the index
// protocol and against members of its own class); it has no hash and no constructor.
//
// Reading an enum argument or attribute value: copy_from_python<E> (class_spec.hpp).
//
// Thread safety: needs the interpreter lock.
#pragma once

#include <string_view>

#include "python/class_spec.hpp"
#include "records/enums.hpp"

namespace pymod {

template <>
struct BoundClass<sdk_core::records::BSAction> {
    static constexpr std::string_view name = "BSAction";
    static constexpr Kind kind = Kind::Enum;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::TimeInForce> {
    static constexpr std::string_view name = "TimeInForce";
    static constexpr Kind kind = Kind::Enum;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::OrderType> {
    static constexpr std::string_view name = "OrderType";
    static constexpr Kind kind = Kind::Enum;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::PriceType> {
    static constexpr std::string_view name = "PriceType";
    static constexpr Kind kind = Kind::Enum;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::MarketType> {
    static constexpr std::string_view name = "MarketType";
    static constexpr Kind kind = Kind::Enum;
    static const ClassSpec& spec() noexcept;
};

// A new enum object holding the member (never the class attribute); null with an error set.
template <class E>
    requires Bound<E> && (BoundClass<E>::kind == Kind::Enum)
Ref enum_to_python(E member) {
    return new_python_object(member);
}

}  // namespace pymod
