// py_order.hpp
//
// The Python class Order: a new-order request built by Python code and handed to the place
// operations. It holds the nine values it was constructed with, unchecked (the order checks
// run when it is placed), exposes no attributes and never changes.
//
// Thread safety: needs the interpreter lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/class_spec.hpp"
#include "records/enums.hpp"

namespace sdk_core::records {
struct Order;
}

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

// The core order of a copied Python order: a new order dated with the local date of `built_at`.
// Touches no Python object, so it may run without the interpreter lock; cannot fail.
[[nodiscard]] sdk_core::records::Order order_to_core(
    const py_model::Order& order, std::chrono::system_clock::time_point built_at = std::chrono::system_clock::now());

// The core orders of a batch, in order, all dated with the one moment of the call.
[[nodiscard]] std::vector<sdk_core::records::Order> orders_to_core(const std::vector<py_model::Order>& orders);

template <>
struct BoundClass<py_model::Order> {
    static constexpr std::string_view name = "Order";
    static constexpr Kind kind = Kind::Order;
    static const ClassSpec& spec() noexcept;
};

}  // namespace pymod
