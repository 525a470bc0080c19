// realized.hpp
//
// The realized gains and losses reply: one row per filled trade, read from
// "/XBBOPACCS/0/XBBOPRNSS/XBBOPRNSS" inside the reply's "XBBOPACCS" value, and its summary per
// stock, side and order type.
//
// Thread safety: plain values and pure functions (unknown enum codes leave an info record).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// The reply body; "XBBOPACCS" missing or null gives no value.
struct RealizedResponse {
    std::optional<json> trades;
};

// One element of a row's "XBBOPAST": the profit and the loss of the trade.
struct DetailInner {
    std::optional<std::int32_t> profit;
    std::optional<std::int32_t> loss;
};

// One wire row: the keys of RealizedData's first eight fields, then "XBBOPAST", in this order
// (also the order of the array form).
struct RealizedInner {
    std::string date;
    std::string branch_no;
    std::string account;
    std::string stock_no;
    BSAction buy_sell = BSAction::UnDefined;
    std::int32_t filled_qty = 0;
    double filled_price = 0.0;
    OrderType order_type = OrderType::UnDefined;
    std::vector<DetailInner> details;
};

// One trade as the caller receives it.
struct RealizedData {
    std::string date;
    std::string branch_no;
    std::string account;
    std::string stock_no;
    BSAction buy_sell = BSAction::UnDefined;
    std::int32_t filled_qty = 0;
    double filled_price = 0.0;
    OrderType order_type = OrderType::UnDefined;
    std::int32_t realized_profit = 0;
    std::int32_t realized_loss = 0;

    // Profit and loss come from the first detail; a missing value, or no detail at all, is 0.
    static RealizedData from_inner(RealizedInner inner);
    // One wire row decoded as a RealizedInner and converted.
    [[nodiscard]] static DecodeResult<RealizedData> deserialize(const json& row);
};

// The trades of one stock, side and order type.
struct RealizedSummary {
    std::string start_date;
    std::string end_date;
    std::string branch_no;  // of the group's first trade
    std::string account;    // of the group's first trade
    std::string stock_no;
    BSAction buy_sell = BSAction::UnDefined;
    OrderType order_type = OrderType::UnDefined;
    std::int32_t filled_qty = 0;               // wraps around on overflow
    double filled_avg_price = 0.0;             // quantity-weighted; NaN or infinite for a zero quantity
    std::int64_t realized_profit_and_loss = 0;  // wraps around on overflow
};

// The trades of the reply's "XBBOPACCS" value, in reply order. EmptyTargetResponseError when the
// value is absent or holds nothing at the rows' pointer; ResponseParseError when the rows are
// not an array or a row does not decode (the first failing row; no partial list).
[[nodiscard]] Result<std::vector<RealizedData>, SdkError> realized_from_response(const std::optional<json>& value);

// One summary per (stock_no, buy_sell, order_type), in the order in which the groups first
// appear among the trades; every summary carries the two date texts.
[[nodiscard]] std::vector<RealizedSummary> summarize_realized(std::span<const RealizedData> trades,
                                                              const std::string& start_date,
                                                              const std::string& end_date);

// `realized_from_response` followed by `summarize_realized`; errors pass through unchanged.
[[nodiscard]] Result<std::vector<RealizedSummary>, SdkError> realized_summary(const std::optional<json>& value,
                                                                            std::string start_date,
                                                                            std::string end_date);

// Field tables. RealizedData declares the wire keys of a trade and how each is read, though it
// is built, never decoded directly: its first eight fields are taken by RealizedInner, the
// decoded wire row, which adds the details; profit and loss name the keys of DetailInner they
// come from. RealizedSummary has no wire keys.

template <>
struct RecordTraits<RealizedResponse> {
    static constexpr std::string_view name = "RealizedResponse";
    static constexpr auto fields = std::tuple{
        field("trades", "XBBOPACCS", &RealizedResponse::trades, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<DetailInner> {
    static constexpr std::string_view name = "DetailInner";
    static constexpr auto fields = std::tuple{
        field("profit", "jodo10060", &DetailInner::profit, Presence::MayBeAbsent),
        field("loss", "joco10060", &DetailInner::loss, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<RealizedData> {
    static constexpr std::string_view name = "RealizedData";
    static constexpr auto fields = std::tuple{
        field("date", "date", &RealizedData::date),
        field("branch_no", "comp", &RealizedData::branch_no, read_with<&number_to_string>),
        field("account", "sett", &RealizedData::account),
        field("stock_no", "symb", &RealizedData::stock_no),
        field("buy_sell", "losh", &RealizedData::buy_sell, read_with<&parse_bs_action>),
        field("filled_qty", "opsh", &RealizedData::filled_qty),
        field("filled_price", "oppr", &RealizedData::filled_price),
        field("order_type", "astr", &RealizedData::order_type, read_with<&parse_order_type>),
        field("realized_profit", std::get<0>(RecordTraits<DetailInner>::fields).key, &RealizedData::realized_profit),
        field("realized_loss", std::get<1>(RecordTraits<DetailInner>::fields).key, &RealizedData::realized_loss),
    };
};

template <>
struct RecordTraits<RealizedInner> {
    static constexpr std::string_view name = "RealizedInner";
    static constexpr auto fields = std::tuple_cat(
        leading_fields_of<RealizedData>(&RealizedInner::date, &RealizedInner::branch_no, &RealizedInner::account,
                                        &RealizedInner::stock_no, &RealizedInner::buy_sell, &RealizedInner::filled_qty,
                                        &RealizedInner::filled_price, &RealizedInner::order_type),
        std::tuple{field("details", "XBBOPAST", &RealizedInner::details)});
};

template <>
struct RecordTraits<RealizedSummary> {
    static constexpr std::string_view name = "RealizedSummary";
    static constexpr auto fields = std::tuple{
        field("start_date", "", &RealizedSummary::start_date),
        field("end_date", "", &RealizedSummary::end_date),
        field("branch_no", "", &RealizedSummary::branch_no),
        field("account", "", &RealizedSummary::account),
        field("stock_no", "", &RealizedSummary::stock_no),
        field("buy_sell", "", &RealizedSummary::buy_sell),
        field("order_type", "", &RealizedSummary::order_type),
        field("filled_qty", "", &RealizedSummary::filled_qty),
        field("filled_avg_price", "", &RealizedSummary::filled_avg_price),
        field("realized_profit_and_loss", "", &RealizedSummary::realized_profit_and_loss),
    };
};

}  // namespace sdk_core::records
