// maintenance.hpp
//
// The maintenance-margin reply: one summary of the margin account and one detail row per stock
// and order number, read from the reply's "XPXFIAST" value. Date, account and branch fall back
// to today and the queried account when the reply leaves them out; a summary that does not
// decode becomes the all-zero summary.
//
// Thread safety: plain values and pure functions (apart from reading the clock and the local
// time zone for the fallback date).
#pragma once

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

// The reply body; "XPXFIAST" missing or null gives no value.
struct MaintenanceNewResponse {
    std::optional<json> maintenance;
};

// Decoded from the whole "XPXFIAST" value.
struct MaintenanceSummary {
    std::int64_t margin_value = 0;
    std::int64_t shortsell_value = 0;
    std::optional<std::int64_t> shortsell_margin;
    std::optional<std::int64_t> collateral;
    std::int64_t margin_loan_amt = 0;
    double maintenance_ratio = 0.0;
};

// One element of "/XPXFSINSS/XPXFSINSS". "txtr" must be present but may be null.
struct MaintenanceDetail {
    std::string stock_no;
    std::string order_no;
    std::optional<OrderType> order_type;
    std::optional<std::int64_t> quantity;
    std::optional<double> price;
    std::optional<double> cost_price;
    std::optional<std::int64_t> shortsell_margin;
    std::optional<double> collateral;
    std::optional<std::int64_t> margin_loan_amt;
    std::optional<double> maintenance_ratio;
    std::optional<double> collateral_interest;
    std::optional<double> margin_interest;
    std::optional<double> shortsell_interest;
};

struct MaintenanceData {
    std::string date;
    std::string branch_no;
    std::string account;
    MaintenanceSummary maintenance_summary;
    std::vector<MaintenanceDetail> maintenance_detail;

    // `value` is the reply's "XPXFIAST"; `account` and `branch_no` are what the query sent as
    // "sett" and "comp". EmptyTargetResponseError when `value` is absent; ResponseParseError when
    // "/scvd" or "/ptid" is present but not a text, "/comp" present but not a signed 64-bit
    // integer, or "/XPXFSINSS/XPXFSINSS" present but not an array of decodable detail rows.
    [[nodiscard]] static Result<MaintenanceData, SdkError> from_response(std::optional<json> value,
                                                                         std::string account,
                                                                         std::string branch_no);
};

// Field tables. MaintenanceData is built by from_response, never decoded directly.

template <>
struct RecordTraits<MaintenanceNewResponse> {
    static constexpr std::string_view name = "MaintenanceNewResponse";
    static constexpr auto fields = std::tuple{
        field("maintenance", "XPXFIAST", &MaintenanceNewResponse::maintenance, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<MaintenanceSummary> {
    static constexpr std::string_view name = "MaintenanceSummary";
    static constexpr auto fields = std::tuple{
        field("margin_value", "dbor", &MaintenanceSummary::margin_value),
        field("shortsell_value", "cror", &MaintenanceSummary::shortsell_value),
        field("shortsell_margin", "dbpr", &MaintenanceSummary::shortsell_margin, Presence::MayBeAbsent),
        field("collateral", "dbba", &MaintenanceSummary::collateral, Presence::MayBeAbsent),
        field("margin_loan_amt", "crpr", &MaintenanceSummary::margin_loan_amt),
        field("maintenance_ratio", "scrn", &MaintenanceSummary::maintenance_ratio),
    };
};

template <>
struct RecordTraits<MaintenanceDetail> {
    static constexpr std::string_view name = "MaintenanceDetail";
    static constexpr auto fields = std::tuple{
        field("stock_no", "symb", &MaintenanceDetail::stock_no),
        field("order_no", "cixx", &MaintenanceDetail::order_no),
        field("order_type", "txtr", &MaintenanceDetail::order_type, read_with<&parse_order_type>),
        field("quantity", "txsh", &MaintenanceDetail::quantity, Presence::MayBeAbsent),
        field("price", "m2mp", &MaintenanceDetail::price, Presence::MayBeAbsent),
        field("cost_price", "txpr", &MaintenanceDetail::cost_price, Presence::MayBeAbsent),
        field("shortsell_margin", "dbpr", &MaintenanceDetail::shortsell_margin, Presence::MayBeAbsent),
        field("collateral", "dbba", &MaintenanceDetail::collateral, Presence::MayBeAbsent),
        field("margin_loan_amt", "crpr", &MaintenanceDetail::margin_loan_amt, Presence::MayBeAbsent),
        field("maintenance_ratio", "m2tp", &MaintenanceDetail::maintenance_ratio, Presence::MayBeAbsent),
        field("collateral_interest", "dbtx", &MaintenanceDetail::collateral_interest, Presence::MayBeAbsent),
        field("margin_interest", "crif", &MaintenanceDetail::margin_interest, Presence::MayBeAbsent),
        field("shortsell_interest", "dbif", &MaintenanceDetail::shortsell_interest, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<MaintenanceData> {
    static constexpr std::string_view name = "MaintenanceData";
    static constexpr auto fields = std::tuple{
        field("date", "scvd", &MaintenanceData::date),
        field("branch_no", "comp", &MaintenanceData::branch_no),
        field("account", "ptid", &MaintenanceData::account),
        field("maintenance_summary", "", &MaintenanceData::maintenance_summary),
        field("maintenance_detail", "XPXFSINSS", &MaintenanceData::maintenance_detail),
    };
};

}  // namespace sdk_core::records
