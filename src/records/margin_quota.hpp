// margin_quota.hpp
//
// The quota rows of a stock-information reply, at "/XBIFSINSS/XBIFSINSS/0/XPIGAUGES/XPIGAUGES":
// the row of kind ("ggno") 3 holds the margin and short-selling quotas, a row of any other kind
// the day-trade information. A row that does not decode fails with OtherError carrying the bare
// decoding text.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

struct MarginShortQuota {
    std::optional<std::string> stock_no;
    std::string date;
    std::optional<std::int64_t> shortsell_orig_quota;
    std::optional<std::int64_t> shortsell_tradable_quota;
    std::optional<std::int64_t> margin_orig_quota;
    std::optional<std::int64_t> margin_tradable_quota;
    std::optional<std::int32_t> margin_ratio;
    std::optional<std::int32_t> short_ratio;

    // The first row of kind 3. EmptyTargetResponseError when the list is missing, EmptyDataError
    // when it holds no row of kind 3, OtherError for anything malformed.
    [[nodiscard]] static Result<MarginShortQuota, SdkError> from_response(const json& reply);
};

struct DayTradeStockInfo {
    std::optional<std::string> stock_no;
    std::string date;
    std::optional<std::int64_t> daytrade_orig_quota;
    std::optional<std::int64_t> daytrade_tradable_quota;
    std::optional<std::int64_t> precollect_single;
    std::optional<std::int64_t> precollect_accumulate;
    std::optional<std::int32_t> status;

    // The first row of any kind but 3; errors as for MarginShortQuota::from_response.
    [[nodiscard]] static Result<DayTradeStockInfo, SdkError> from_response(const json& reply);
};

template <>
struct RecordTraits<MarginShortQuota> {
    static constexpr std::string_view name = "MarginShortQuota";
    static constexpr auto fields = std::tuple{
        field("stock_no", "symb", &MarginShortQuota::stock_no, Presence::MayBeAbsent),
        field("date", "ggdd", &MarginShortQuota::date),
        field("shortsell_orig_quota", "ggso", &MarginShortQuota::shortsell_orig_quota, Presence::MayBeAbsent),
        field("shortsell_tradable_quota", "ggsr", &MarginShortQuota::shortsell_tradable_quota, Presence::MayBeAbsent),
        field("margin_orig_quota", "gglo", &MarginShortQuota::margin_orig_quota, Presence::MayBeAbsent),
        field("margin_tradable_quota", "gglr", &MarginShortQuota::margin_tradable_quota, Presence::MayBeAbsent),
        field("margin_ratio", "gglx", &MarginShortQuota::margin_ratio, Presence::MayBeAbsent),
        field("short_ratio", "ggsx", &MarginShortQuota::short_ratio, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<DayTradeStockInfo> {
    static constexpr std::string_view name = "DayTradeStockInfo";
    static constexpr auto fields = std::tuple{
        field("stock_no", "symb", &DayTradeStockInfo::stock_no, Presence::MayBeAbsent),
        field("date", "ggdd", &DayTradeStockInfo::date),
        field("daytrade_orig_quota", "ggso", &DayTradeStockInfo::daytrade_orig_quota, Presence::MayBeAbsent),
        field("daytrade_tradable_quota", "ggsr", &DayTradeStockInfo::daytrade_tradable_quota, Presence::MayBeAbsent),
        field("precollect_single", "gglo", &DayTradeStockInfo::precollect_single, Presence::MayBeAbsent),
        field("precollect_accumulate", "gglr", &DayTradeStockInfo::precollect_accumulate, Presence::MayBeAbsent),
        field("status", "ggif", &DayTradeStockInfo::status, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
