// py_order.hpp
//
// The Python class Order: a new-order request built by Python code and handed to the place
// operations. It holds the nine values it was constructed with, unchecked (the order checks
// run when it is placed), exposes no attributes and never changes.
//
// Thread safety: needs the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/class_spec.hpp"
#include "records/enums.hpp"

namespace pymod {

namespace py_model {

// Fields in declaration order, which is also the order of its text form.
struct Order {
    sdk_core::records::BSAction buy_sell;
    std::string symbol;
    std::optional<std::string> price;
    std::int64_t quantity;
    sdk_core::records::MarketType market_type;
    sdk_core::records::PriceType price_type;
    sdk_core::records::TimeInForce time_in_force;
    sdk_core::records::OrderType order_type;
    std::optional<std::string> user_def;
};

}  // namespace py_model

template <>
struct BoundClass<py_model::Order> {
    static constexpr std::string_view name = "Order";
    static constexpr Kind kind = Kind::Order;
    static const ClassSpec& spec() noexcept;
};

}  // namespace pymod
