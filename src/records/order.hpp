// order.hpp
//
// The new-order request record and its check, and the settlement query's record.
//
// An `Order` is built once per order that a caller places (singly or in a batch), stamped with
// the local date of its building and the request kind NewOrder; `check` decides, before anything
// is sent, whether the gateway may see it. Its table holds the keys of the new order's body and
// those of an order inside a batch (encode.hpp): there the request kind is left out and an order
// without a session sends "0". The date is never sent.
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
#include "records/request_keys.hpp"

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

// Written, never decoded; the table also drives the single-line text form of the operations' log
// lines (present optionals as Some(...)). Codes go out as JSON strings, the quantity as an integer.
template <>
struct RecordTraits<Order> {
    using R = Order;
    static constexpr std::string_view name = "Order";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", kKeyRequestKind, &R::oxtp, alone_only),
        field("market_type", "lino", &R::market_type),
        field("sess", "sess", &R::sess, batch_absent_as("0")),
        field("date", "", &R::date),
        field("buy_sell", "losh", &R::buy_sell),
        field("stock_no", "symb", &R::stock_no),
        field("price_type", "txpt", &R::price_type),
        field("price", "txpr", &R::price, null_when_absent),
        field("quantity", "txsh", &R::quantity),
        field("time_in_force", "txcn", &R::time_in_force),
        field("order_type", "txtr", &R::order_type),
        field("user_def", "clor", &R::user_def),
    };
};

// The price rule shared by new orders and price changes: only ASCII digits and ".", at least one
// digit and at most one point ("12", "12.5", "12." and ".5" pass; "", ".", "1.2.3", "12,5" and
// "-1" fail with PriceFormatError holding the text as given).
[[nodiscard]] Result<void, OrderCheckError> check_price_text(std::string_view price);

// The settlement query's data: "_oxtp", "asac" and "peri" from the fields of the same names.
struct QuerySettlementsRequest {
    std::string oxtp = "300";
    std::string asac = "0";
    // The settlement period: "5" when the caller's range is "3d", "0" for every other range (the
    // settlement query maps the range before it makes the request).
    std::string peri;

    static QuerySettlementsRequest make(std::string period);

    bool operator==(const QuerySettlementsRequest&) const = default;
};

// Written, never decoded. Field names are those the log records show, "_oxtp" included.
template <>
struct RecordTraits<QuerySettlementsRequest> {
    using R = QuerySettlementsRequest;
    static constexpr std::string_view name = "QuerySettlementsRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("_oxtp", kKeyRequestKind, &R::oxtp),
        field("asac", "asac", &R::asac),
        field("peri", "peri", &R::peri),
    };
};

}  // namespace sdk_core::records
