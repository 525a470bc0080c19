// order.hpp
//
// The new-order request record and its check, and the settlement query's record.
//
// An `Order` is built once per order that a caller places (singly or in a batch), stamped with
// the local date of its building and the request kind NewOrder; `check` decides, before anything
// is sent, whether the gateway may see it. The request body that carries an order is written by
// the gateway layer; the date is never sent.
//
// Thread safety: values and pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

struct Order {
    FunctionType oxtp = FunctionType::NewOrder;
    MarketType market_type = MarketType::Common;
    // The trading-period code: "1" for Odd, "0" for IntradayOdd, absent for every other market.
    std::optional<std::string> sess;
    // The local date of building, "%Y%m%d".
    std::string date;
    BSAction buy_sell = BSAction::Buy;
    std::string stock_no;
    PriceType price_type = PriceType::Limit;
    // Decimal text; required for Limit orders and refused for the other price types.
    std::optional<std::string> price;
    std::int64_t quantity = 0;
    TimeInForce time_in_force = TimeInForce::ROD;
    OrderType order_type = OrderType::Stock;
    std::optional<std::string> user_def;

    // A new order dated with the local date of `built_at` (the clock is read once, by the
    // caller's default argument); sess follows from the market type. Cannot fail.
    static Order make(BSAction buy_sell, std::string stock_no, std::optional<std::string> price,
                      std::int64_t quantity, MarketType market_type, PriceType price_type,
                      TimeInForce time_in_force, OrderType order_type, std::optional<std::string> user_def,
                      std::chrono::system_clock::time_point built_at = std::chrono::system_clock::now());

    // The first rule the order breaks, in this order: quantity at least 1; the quantity rules of
    // its market (odd-lot markets at most 999; board-lot markets whole thousands up to 499000;
    // UnSupported and UnDefined markets refused); its price against its price type; no
    // UnSupported or UnDefined side, time in force or order type. Looks at nothing else.
    [[nodiscard]] Result<void, OrderCheckError> check() const;

    bool operator==(const Order&) const = default;
};

// Never decoded: the fields carry no JSON key; the table drives the single-line text form of the
// operations' log lines (present optionals as Some(...)).
template <>
struct RecordTraits<Order> {
    using R = Order;
    static constexpr std::string_view name = "Order";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", "", &R::oxtp),
        field("market_type", "", &R::market_type),
        field("sess", "", &R::sess),
        field("date", "", &R::date),
        field("buy_sell", "", &R::buy_sell),
        field("stock_no", "", &R::stock_no),
        field("price_type", "", &R::price_type),
        field("price", "", &R::price),
        field("quantity", "", &R::quantity),
        field("time_in_force", "", &R::time_in_force),
        field("order_type", "", &R::order_type),
        field("user_def", "", &R::user_def),
    };
};

// The price rule shared by new orders and price changes: only ASCII digits and ".", at least one
// digit and at most one point ("12", "12.5", "12." and ".5" pass; "", ".", "1.2.3", "12,5" and
// "-1" fail with PriceFormatError holding the text as given).
[[nodiscard]] Result<void, OrderCheckError> check_price_text(std::string_view price);

// The settlement query's data. The keys it is sent under belong to the request body.
struct QuerySettlementsRequest {
    std::string oxtp = "300";
    std::string asac = "0";
    // The caller's range text, unchanged.
    std::string peri;

    static QuerySettlementsRequest make(std::string range);

    bool operator==(const QuerySettlementsRequest&) const = default;
};

}  // namespace sdk_core::records
