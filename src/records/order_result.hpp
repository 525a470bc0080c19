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
#include <vector>

#include "core/json.hpp"
#include "records/enums.hpp"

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

}  // namespace sdk_core::records
