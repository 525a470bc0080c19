// py_order.cpp
#include "python/py_order.hpp"

#include "python/arguments.hpp"
#include "python/entry.hpp"
#include "python/record_classes/enums.hpp"
#include "python/signatures.hpp"
#include "records/order.hpp"
#include "records/text_form.hpp"

// The text form of the Python Order: its nine fields in declaration order.
template <>
struct sdk_core::records::RecordTraits<pymod::py_model::Order> {
    using Order = pymod::py_model::Order;
    static constexpr std::string_view name = "Order";
    // The text form follows this tuple's order, which is declaration order (price third), not the
    // constructor's order (quantity third).
    static constexpr auto fields = std::tuple{
        field("buy_sell", "buy_sell", &Order::buy_sell),
        field("symbol", "symbol", &Order::symbol),
        field("price", "price", &Order::price),
        field("quantity", "quantity", &Order::quantity),
        field("market_type", "market_type", &Order::market_type),
        field("price_type", "price_type", &Order::price_type),
        field("time_in_force", "time_in_force", &Order::time_in_force),
        field("order_type", "order_type", &Order::order_type),
        field("user_def", "user_def", &Order::user_def),
    };
};

namespace pymod {
namespace {

namespace records = sdk_core::records;
using py_model::Order;

// Order(buy_sell, symbol, quantity, market_type, price_type, time_in_force, order_type,
//       price=None, user_def=None). The first argument that does not fit ends the call.
PyObject* order_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // The type list follows kOrderNew's parameter order: seven required values, then the two
    // trailing optionals price and user_def. The lambda receives the converted values in that same
    // order.
    return with_constructor_arguments<signatures::kOrderNew, records::BSAction, std::string, std::int64_t,
                                      records::MarketType, records::PriceType, records::TimeInForce,
                                      records::OrderType, std::optional<std::string>, std::optional<std::string>>(
        args, kwargs,
        [type](records::BSAction buy_sell, std::string symbol, std::int64_t quantity, records::MarketType market_type,
               records::PriceType price_type, records::TimeInForce time_in_force, records::OrderType order_type,
               std::optional<std::string> price, std::optional<std::string> user_def) {
            // The aggregate is filled in declaration order, so price moves to third place and
            // quantity to fourth. `type` is the class actually called, so a subclass gets an
            // instance of itself.
            return construct_instance(type, Order{buy_sell, std::move(symbol), std::move(price), quantity, market_type,
                                                  price_type, time_in_force, order_type, std::move(user_def)})
                .release();
        });
}

// str() and repr(): the multi-line text of the order.
PyObject* order_text(PyObject* self) {
    SharedBorrow<Order> borrow(self);
    if (!borrow) return nullptr;
    // to_multiline reads the RecordTraits<Order> specialisation above.
    const std::string text = records::to_multiline(borrow.value());
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// str() and repr() share one function, so both give the same text.
const PyType_Slot kOrderSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(entry<&order_new>)},
    {Py_tp_str, reinterpret_cast<void*>(entry<&order_text>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<&order_text>)},
};

// No attribute table, so none of the nine fields can be read from Python.
const ClassSpec kOrderClass{
    .name = "Order",
    .constructor = &signatures::kOrderNew,
    .basic_size = sizeof(Instance<Order>),
    .slots = kOrderSlots,
    .dealloc = &dealloc<Order>,
};

}  // namespace

const ClassSpec& BoundClass<py_model::Order>::spec() noexcept { return kOrderClass; }

records::Order order_to_core(const Order& order, std::chrono::system_clock::time_point built_at) {
    // records::Order::make takes the fields in its own parameter order; built_at supplies the
    // order's date.
    return records::Order::make(order.buy_sell, order.symbol, order.price, order.quantity, order.market_type,
                                order.price_type, order.time_in_force, order.order_type, order.user_def, built_at);
}

std::vector<records::Order> orders_to_core(const std::vector<Order>& orders) {
    // One `now` for the whole batch, so every order gets the same date, even if the loop runs past
    // midnight.
    const auto now = std::chrono::system_clock::now();
    std::vector<records::Order> core_orders;
    // Reserving up front keeps the loop from reallocating; the output keeps the input order.
    core_orders.reserve(orders.size());
    for (const Order& order : orders) core_orders.push_back(order_to_core(order, now));
    return core_orders;
}

}  // namespace pymod
