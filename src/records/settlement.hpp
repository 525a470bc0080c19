// settlement.hpp
//
// The settlement reply: the account it belongs to ("/ptid", "/comp") and one row per date
// ("/XBBOPACCS") inside the reply's "XBBOPACCS" value. A row's amounts ("XBBOPLDRS") are read
// leniently: when they do not decode, the row simply has no amounts.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/account.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// The reply body; "XBBOPACCS" missing or null gives no value.
struct SettlementResponse {
    std::optional<json> settlement;
};

// The amounts of one row as the gateway sends them.
struct SettlementValue {
    std::string settlement_date;
    std::optional<std::int64_t> buy_value;
    std::optional<std::int64_t> buy_fee;
    std::optional<std::int64_t> buy_settlement;  // as sent: the caller's record holds it negated
    std::optional<std::int64_t> buy_tax;
    std::optional<std::int64_t> sell_value;
    std::optional<std::int64_t> sell_fee;
    std::optional<std::int64_t> sell_settlement;
    std::optional<std::int64_t> sell_tax;
    std::optional<std::string> currency;
};

// The holder of a row's amounts; only the first value counts.
struct Wrapper {
    std::optional<std::vector<SettlementValue>> values;
};

// One wire row: its date and, when they decode, its amounts.
struct SettlementHidden {
    std::string date;
    std::optional<Wrapper> wrapper;
};

// One row as the caller receives it. Every amount is optional; the four totals hold a value
// whenever the row has amounts, counting a missing amount as 0.
struct Settlement {
    std::string date;
    std::optional<std::string> settlement_date;
    std::optional<std::int64_t> buy_value;
    std::optional<std::int64_t> buy_fee;
    std::optional<std::int64_t> buy_settlement;
    std::optional<std::int64_t> buy_tax;
    std::optional<std::int64_t> sell_value;
    std::optional<std::int64_t> sell_fee;
    std::optional<std::int64_t> sell_settlement;
    std::optional<std::int64_t> sell_tax;
    std::optional<std::int64_t> total_bs_value;
    std::optional<std::int64_t> total_fee;
    std::optional<std::int64_t> total_tax;
    std::optional<std::int64_t> total_settlement_amount;
    std::optional<std::string> currency;

    // Decodes one row and converts it; fails only when the row's own part does not decode.
    [[nodiscard]] static DecodeResult<Settlement> deserialize(const json& row);
    // A row without a wrapper, or whose wrapper has no value or an empty list, has no amounts.
    // Negation and totals wrap around on overflow.
    static Settlement from_hidden(SettlementHidden hidden);

    bool operator==(const Settlement&) const = default;
};

// The settlement figures of one account.
struct SettlementData {
    AccountRes account;
    std::optional<std::vector<Settlement>> details;  // always filled by from_response

    // Reads "/ptid" (a text), "/comp" (a signed 64-bit integer) and "/XBBOPACCS" (an array) in
    // this order, each one fully before the next: a missing part gives EmptyTargetResponseError,
    // a part of the wrong kind ResponseParseError; so does a row that does not decode. An absent
    // `value` gives EmptyTargetResponseError.
    [[nodiscard]] static Result<SettlementData, SdkError> from_response(const std::optional<json>& value);
};

// The lenient reading of a row: decodes "date" (required) and "XBBOPLDRS", whose failure of
// any kind is dropped. Object form, or an array of one or two positions.
[[nodiscard]] DecodeResult<SettlementHidden> decode_settlement_hidden(const json& row);

// Field tables. SettlementHidden has none: its "XBBOPLDRS" is read leniently (any failure means
// "no amounts"), which decode_settlement_hidden does by hand. Settlement and SettlementData are
// built, never decoded directly; their keys name where the values come from.

template <>
struct RecordTraits<SettlementResponse> {
    static constexpr std::string_view name = "SettlementResponse";
    static constexpr auto fields = std::tuple{
        field("settlement", "XBBOPACCS", &SettlementResponse::settlement, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<SettlementValue> {
    static constexpr std::string_view name = "SettlementValue";
    static constexpr auto fields = std::tuple{
        field("settlement_date", "setd", &SettlementValue::settlement_date),
        field("buy_value", "cror1", &SettlementValue::buy_value, Presence::MayBeAbsent),
        field("buy_fee", "crtx10", &SettlementValue::buy_fee, Presence::MayBeAbsent),
        field("buy_settlement", "cror1000", &SettlementValue::buy_settlement, Presence::MayBeAbsent),
        field("buy_tax", "crtx20", &SettlementValue::buy_tax, Presence::MayBeAbsent),
        field("sell_value", "dbor1", &SettlementValue::sell_value, Presence::MayBeAbsent),
        field("sell_fee", "crmx10", &SettlementValue::sell_fee, Presence::MayBeAbsent),
        field("sell_settlement", "dbor1000", &SettlementValue::sell_settlement, Presence::MayBeAbsent),
        field("sell_tax", "crmx20", &SettlementValue::sell_tax, Presence::MayBeAbsent),
        field("currency", "curr", &SettlementValue::currency, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<Wrapper> {
    static constexpr std::string_view name = "Wrapper";
    static constexpr auto fields = std::tuple{
        field("values", "XBBOPLDRS", &Wrapper::values, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<Settlement> {
    static constexpr std::string_view name = "Settlement";
    static constexpr auto fields = std::tuple{
        field("date", "date", &Settlement::date),
        field("settlement_date", "setd", &Settlement::settlement_date, Presence::MayBeAbsent),
        field("buy_value", "cror1", &Settlement::buy_value, Presence::MayBeAbsent),
        field("buy_fee", "crtx10", &Settlement::buy_fee, Presence::MayBeAbsent),
        field("buy_settlement", "cror1000", &Settlement::buy_settlement, Presence::MayBeAbsent),
        field("buy_tax", "crtx20", &Settlement::buy_tax, Presence::MayBeAbsent),
        field("sell_value", "dbor1", &Settlement::sell_value, Presence::MayBeAbsent),
        field("sell_fee", "crmx10", &Settlement::sell_fee, Presence::MayBeAbsent),
        field("sell_settlement", "dbor1000", &Settlement::sell_settlement, Presence::MayBeAbsent),
        field("sell_tax", "crmx20", &Settlement::sell_tax, Presence::MayBeAbsent),
        field("total_bs_value", "", &Settlement::total_bs_value, Presence::MayBeAbsent),
        field("total_fee", "", &Settlement::total_fee, Presence::MayBeAbsent),
        field("total_tax", "", &Settlement::total_tax, Presence::MayBeAbsent),
        field("total_settlement_amount", "", &Settlement::total_settlement_amount, Presence::MayBeAbsent),
        field("currency", "curr", &Settlement::currency, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<SettlementData> {
    static constexpr std::string_view name = "SettlementData";
    static constexpr auto fields = std::tuple{
        field("account", "", &SettlementData::account),
        field("details", "XBBOPACCS", &SettlementData::details, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
