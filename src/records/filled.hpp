// filled.hpp
//
// Fills: one executed part of an order. A fill arrives as a row of the fill-history reply
// (wrapped in `FilledResponse` under "XBFTXFILS") or as the body of a fill push; both carry the
// same 14-key value, decoded straight into `FilledData`.
//
// Thread safety: pure functions (code readers may write info records).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// Members in key order (the array-form order). Only "txse" and "clor" may be absent or null.
// The text form prints `seq_no` after `order_no` and `user_def` last.
struct FilledData {
    std::string date;              // "date"
    std::string branch_no;         // "comp", a number held as text
    std::string account;           // "sett"
    std::string order_no;          // "comm"
    std::string stock_no;          // "symb"
    BSAction buy_sell{};           // "losh"
    OrderType order_type{};        // "txtr"
    std::optional<std::string> seq_no;    // "txse"
    std::optional<std::string> user_def;  // "clor"
    std::string filled_no;         // "fxse"
    double filled_avg_price = 0;   // "agpr"
    std::int32_t filled_qty = 0;   // "agsh"
    double filled_price = 0;       // "fxpr"
    std::string filled_time;       // "fxtm"

    // Object or array form; the JSON decoding error on failure.
    [[nodiscard]] static DecodeResult<FilledData> deserialize(const json& value);

    // The fills of a fill-history reply body, in row order (possibly none). Fails with
    // EmptyTargetResponseError when "XBFTXFILS" or the list inside it ("/XBFTXFILS") is missing,
    // and with ResponseParseError carrying the decoder's text when the body is not a fill reply,
    // the list is not an array, or a row does not decode (no partial list).
    [[nodiscard]] static Result<std::vector<FilledData>, SdkError> from_response(const json& body);
};

// The reply record of the fill-history query. "XBFTXFILS" may be absent or null (both absent).
struct FilledResponse {
    std::optional<json> fills;  // "XBFTXFILS", as it came
};

// The text form lists seq_no after order_no and user_def last, not in the declared order.
template <>
struct RecordTraits<FilledData> {
    using F = FilledData;
    static constexpr std::string_view name = "FilledData";
    static constexpr auto fields = std::tuple{
        field("date", "date", &F::date),
        field("branch_no", "comp", &F::branch_no, read_with<&number_to_string>),
        field("account", "sett", &F::account),
        field("order_no", "comm", &F::order_no),
        field("stock_no", "symb", &F::stock_no),
        field("buy_sell", "losh", &F::buy_sell, read_with<&parse_bs_action>),
        field("order_type", "txtr", &F::order_type, read_with<&parse_order_type>),
        field("seq_no", "txse", &F::seq_no, Presence::MayBeAbsent),
        field("user_def", "clor", &F::user_def, Presence::MayBeAbsent),
        field("filled_no", "fxse", &F::filled_no),
        field("filled_avg_price", "agpr", &F::filled_avg_price),
        field("filled_qty", "agsh", &F::filled_qty),
        field("filled_price", "fxpr", &F::filled_price),
        field("filled_time", "fxtm", &F::filled_time),
    };
    static constexpr std::array<std::string_view, 14> text_order{
        "date",       "branch_no", "account",          "order_no",   "seq_no",       "stock_no",    "buy_sell",
        "order_type", "filled_no", "filled_avg_price", "filled_qty", "filled_price", "filled_time", "user_def",
    };
};

template <>
struct RecordTraits<FilledResponse> {
    static constexpr std::string_view name = "FilledResponse";
    static constexpr auto fields = std::tuple{
        field("fills", "XBFTXFILS", &FilledResponse::fills, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
