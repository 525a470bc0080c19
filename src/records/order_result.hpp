// order_result.hpp
//
// The order record of replies and order pushes. The gateway reports an order as one JSON value
// with 32 short keys (`OrderResultHidden`, object or array form); every decoded wire record is
// converted at once into `OrderResult`, the record the rest of the SDK works with.
//
// The conversion folds "domn", "lino", "sess" and "mark" into one `MarketType`, picks the last
// time and the error text from their two candidate keys and derives `is_pre_order` from the
// status. Market combinations it does not name are not failures: they give UnSupported or
// UnDefined and an info record under "sdk_core::zelvo::models::order_result".
//
// Thread safety: pure functions (they may write log records).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "records/enums.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// Log target of the market-type rule.
inline constexpr std::string_view kOrderResultLogTarget = "sdk_core::zelvo::models::order_result";

// The wire form of an order, one member per key in key order (also the array-form order).
// Required: "domn", "date", "lino", "sess", "txse", "comp", "sett"; every other key may be absent
// or null. In the array form the five code keys ("losh", "txpt", "txcn", "txtr", "ttpt") default
// to absent when the array ends before them.
struct OrderResultHidden {
    std::optional<std::int32_t> function_type;        // "_oxtp", the raw request-kind code
    std::int32_t domain = 0;                          // "domn"
    std::string date;                                 // "date"
    std::int32_t trading_unit = 0;                    // "lino"
    std::int32_t session = 0;                         // "sess"
    std::string seq_no;                               // "txse"
    std::string branch_no;                            // "comp", a number held as text
    std::string account;                              // "sett"
    std::optional<std::string> order_no;              // "comm"
    std::optional<std::int32_t> asset_type;           // "asty"
    std::optional<std::string> market;                // "mark"
    std::optional<std::string> stock_no;              // "symb"
    std::optional<BSAction> buy_sell;                 // "losh"
    std::optional<PriceType> price_type;              // "txpt"
    std::optional<double> price;                      // "txpr"
    std::optional<std::int64_t> quantity;             // "txsh"
    std::optional<TimeInForce> time_in_force;         // "txcn"
    std::optional<std::int32_t> status;               // "txst"
    std::optional<OrderType> order_type;              // "txtr"
    std::optional<PriceType> after_price_type;        // "ttpt"
    std::optional<double> after_price;                // "txvp"
    std::optional<std::int32_t> unit;                 // "txun"
    std::optional<std::int32_t> after_qty;            // "txvs"
    std::optional<std::int32_t> filled_qty;           // "txex"
    std::optional<std::int64_t> filled_money;         // "txem"
    std::optional<std::int32_t> before_qty;           // "ttov"
    std::optional<double> before_price;               // "ttor"
    std::optional<std::string> user_def;              // "clor"
    std::optional<std::string> last_time;             // "tttm", preferred
    std::optional<std::string> last_time_fallback;    // "txtm", taken when "tttm" is absent
    std::optional<std::string> error_message_fallback;  // "ttec", taken when "txec" is absent
    std::optional<std::string> error_message;         // "txec", preferred
};

// An order as the SDK knows it. A plain value; the member order is the text-form order and the
// order of the Python attributes.
struct OrderResult {
    std::optional<std::int32_t> function_type;  // the raw "_oxtp" code, not a FunctionType
    std::string date;
    std::string seq_no;
    std::string branch_no;
    std::string account;
    std::optional<std::string> order_no;
    std::optional<std::int32_t> asset_type;
    std::optional<std::string> market;
    MarketType market_type = MarketType::UnDefined;
    std::optional<std::string> stock_no;
    std::optional<BSAction> buy_sell;
    std::optional<PriceType> price_type;
    std::optional<double> price;
    std::optional<std::int64_t> quantity;
    std::optional<TimeInForce> time_in_force;
    std::optional<OrderType> order_type;
    bool is_pre_order = false;  // status present and 0
    std::optional<std::int32_t> status;
    std::optional<PriceType> after_price_type;
    std::optional<double> after_price;
    std::optional<std::int32_t> unit;
    std::optional<std::int32_t> after_qty;
    std::optional<std::int32_t> filled_qty;
    std::optional<std::int64_t> filled_money;
    std::optional<std::int32_t> before_qty;
    std::optional<double> before_price;
    std::optional<std::string> user_def;
    std::string last_time;  // "tttm", else "txtm", else empty
    std::optional<std::string> error_message;  // "txec", else "ttec"

    // Cannot fail; the wire record's texts move into the result.
    static OrderResult from_hidden(OrderResultHidden hidden);

    // Decodes `OrderResultHidden` (object or array form) and converts it.
    [[nodiscard]] static DecodeResult<OrderResult> deserialize(const json& value);
};

// The market type of an order from its domain, trading-unit and session codes and its market
// text; writes the info record for unsupported and undefined combinations.
MarketType market_type_from_codes(std::int32_t domain, std::int32_t trading_unit, std::int32_t session,
                                  const std::optional<std::string>& market);

// A JSON array of orders, decoded element by element in order. Fails on a value that is not an
// array, or with the error of the first element that fails (without its position).
[[nodiscard]] DecodeResult<std::vector<OrderResult>> read_order_result_list(const json& value);

// Optional keys may be absent or null; in the array form only the five code keys may be missing
// from the end (Defaulted), so an array that stops before a code key fails at the next key
// without a default.
template <>
struct RecordTraits<OrderResultHidden> {
    using H = OrderResultHidden;
    static constexpr std::string_view name = "OrderResultHidden";
    static constexpr auto fields = std::tuple{
        field("function_type", "_oxtp", &H::function_type, Presence::MayBeAbsent),
        field("domain", "domn", &H::domain),
        field("date", "date", &H::date),
        field("trading_unit", "lino", &H::trading_unit),
        field("session", "sess", &H::session),
        field("seq_no", "txse", &H::seq_no),
        field("branch_no", "comp", &H::branch_no, read_with<&number_to_string>),
        field("account", "sett", &H::account),
        field("order_no", "comm", &H::order_no, Presence::MayBeAbsent),
        field("asset_type", "asty", &H::asset_type, Presence::MayBeAbsent),
        field("market", "mark", &H::market, Presence::MayBeAbsent),
        field("stock_no", "symb", &H::stock_no, Presence::MayBeAbsent),
        field("buy_sell", "losh", &H::buy_sell, read_with<&parse_bs_action_opt>, Presence::Defaulted),
        field("price_type", "txpt", &H::price_type, read_with<&parse_price_type_opt>, Presence::Defaulted),
        field("price", "txpr", &H::price, Presence::MayBeAbsent),
        field("quantity", "txsh", &H::quantity, Presence::MayBeAbsent),
        field("time_in_force", "txcn", &H::time_in_force, read_with<&parse_time_in_force_opt>, Presence::Defaulted),
        field("status", "txst", &H::status, Presence::MayBeAbsent),
        field("order_type", "txtr", &H::order_type, read_with<&parse_order_type_opt>, Presence::Defaulted),
        field("after_price_type", "ttpt", &H::after_price_type, read_with<&parse_price_type_opt>,
              Presence::Defaulted),
        field("after_price", "txvp", &H::after_price, Presence::MayBeAbsent),
        field("unit", "txun", &H::unit, Presence::MayBeAbsent),
        field("after_qty", "txvs", &H::after_qty, Presence::MayBeAbsent),
        field("filled_qty", "txex", &H::filled_qty, Presence::MayBeAbsent),
        field("filled_money", "txem", &H::filled_money, Presence::MayBeAbsent),
        field("before_qty", "ttov", &H::before_qty, Presence::MayBeAbsent),
        field("before_price", "ttor", &H::before_price, Presence::MayBeAbsent),
        field("user_def", "clor", &H::user_def, Presence::MayBeAbsent),
        field("last_time", "tttm", &H::last_time, Presence::MayBeAbsent),
        field("last_time_fallback", "txtm", &H::last_time_fallback, Presence::MayBeAbsent),
        field("error_message_fallback", "ttec", &H::error_message_fallback, Presence::MayBeAbsent),
        field("error_message", "txec", &H::error_message, Presence::MayBeAbsent),
    };
};

// OrderResult is never decoded by its own table (it is converted from OrderResultHidden), so its
// fields carry no JSON key; the table drives the text form and the Python attributes.
template <>
struct RecordTraits<OrderResult> {
    using R = OrderResult;
    static constexpr std::string_view name = "OrderResult";
    static constexpr auto fields = std::tuple{
        field("function_type", "", &R::function_type),
        field("date", "", &R::date),
        field("seq_no", "", &R::seq_no),
        field("branch_no", "", &R::branch_no),
        field("account", "", &R::account),
        field("order_no", "", &R::order_no),
        field("asset_type", "", &R::asset_type),
        field("market", "", &R::market),
        field("market_type", "", &R::market_type),
        field("stock_no", "", &R::stock_no),
        field("buy_sell", "", &R::buy_sell),
        field("price_type", "", &R::price_type),
        field("price", "", &R::price),
        field("quantity", "", &R::quantity),
        field("time_in_force", "", &R::time_in_force),
        field("order_type", "", &R::order_type),
        field("is_pre_order", "", &R::is_pre_order),
        field("status", "", &R::status),
        field("after_price_type", "", &R::after_price_type),
        field("after_price", "", &R::after_price),
        field("unit", "", &R::unit),
        field("after_qty", "", &R::after_qty),
        field("filled_qty", "", &R::filled_qty),
        field("filled_money", "", &R::filled_money),
        field("before_qty", "", &R::before_qty),
        field("before_price", "", &R::before_price),
        field("user_def", "", &R::user_def),
        field("last_time", "", &R::last_time),
        field("error_message", "", &R::error_message),
    };
};

}  // namespace sdk_core::records
