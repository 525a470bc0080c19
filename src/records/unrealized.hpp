// unrealized.hpp
//
// The unrealized gains and losses reply: one row per open position, read from
// "/XBBASLDRS/0/XBBASSETS/XBBASSETS" inside the reply's "XBBASLDRS" value.
//
// Thread safety: plain values and pure functions (unknown enum codes leave an info record).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// The reply body; "XBBASLDRS" missing or null gives no value.
struct UnrealizedResponse {
    std::optional<json> positions;
};

// One open position: a wire row, decoded as the record "Unrealized" (keys in declared order,
// also the order of the array form) and shown to callers as "UnrealizedData", whose text lists
// branch_no before account.
struct UnrealizedData {
    std::string date;
    std::string account;
    std::string branch_no;
    std::string stock_no;
    BSAction buy_sell = BSAction::UnDefined;
    OrderType order_type = OrderType::UnDefined;
    double cost_price = 0.0;
    std::int64_t tradable_qty = 0;
    std::int64_t today_qty = 0;
    std::int32_t unrealized_profit = 0;
    std::int32_t unrealized_loss = 0;
};

// The positions of the reply's "XBBASLDRS" value, in reply order. EmptyTargetResponseError when
// the value is absent or holds nothing at the rows' pointer; ResponseParseError when the rows
// are not an array or a row does not decode (the first failing row; no partial list).
[[nodiscard]] Result<std::vector<UnrealizedData>, SdkError> unrealized_from_response(
    const std::optional<json>& value);

// Field tables.

template <>
struct RecordTraits<UnrealizedResponse> {
    static constexpr std::string_view name = "UnrealizedResponse";
    static constexpr auto fields = std::tuple{
        field("positions", "XBBASLDRS", &UnrealizedResponse::positions, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<UnrealizedData> {
    static constexpr std::string_view name = "Unrealized";
    static constexpr std::string_view display_name = "UnrealizedData";
    static constexpr auto fields = std::tuple{
        field("date", "date", &UnrealizedData::date),
        field("account", "sett", &UnrealizedData::account),
        field("branch_no", "comp", &UnrealizedData::branch_no, read_with<&number_to_string>),
        field("stock_no", "symb", &UnrealizedData::stock_no),
        field("buy_sell", "losh", &UnrealizedData::buy_sell, read_with<&parse_bs_action>),
        field("order_type", "astr", &UnrealizedData::order_type, read_with<&parse_order_type>),
        field("cost_price", "aspr", &UnrealizedData::cost_price),
        field("tradable_qty", "asvs", &UnrealizedData::tradable_qty),
        field("today_qty", "assh", &UnrealizedData::today_qty),
        field("unrealized_profit", "jodo30060", &UnrealizedData::unrealized_profit),
        field("unrealized_loss", "joco30060", &UnrealizedData::unrealized_loss),
    };
    static constexpr std::array<std::string_view, 11> text_order{
        "date",       "branch_no",    "account",   "stock_no",          "buy_sell",        "order_type",
        "cost_price", "tradable_qty", "today_qty", "unrealized_profit", "unrealized_loss",
    };
};

}  // namespace sdk_core::records
