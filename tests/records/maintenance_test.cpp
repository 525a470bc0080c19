/*
 * Tests MaintenanceData::from_response, which builds a maintenance summary and its detail rows
 * from an optional reply value. The caller's account and branch are passed in as fallbacks.
 * detail() builds one complete detail row, and block() builds a reply holding one such row. The
 * tests cover each failure with its error kind, the fallbacks for empty replies, reply values
 * taking precedence, summary and detail edges, and the golden text form.
 */
#include "records/maintenance.hpp"

#include <gtest/gtest.h>

#include "core/local_time.hpp"
#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

// A null in `changes` removes the key here. In this row, "txtr" 3 reads as OrderType::Margin and
// "m2mp" 12 becomes the detail price 12.0.
json detail(const json& changes = json::object()) {
    json row = json::parse(R"({
        "symb": "2330", "cixx": "A0001", "txtr": 3, "txsh": 1000, "m2mp": 12, "txpr": 550.5,
        "dbpr": 0, "dbba": 1.5, "crpr": 330000, "m2tp": 166.6, "dbtx": 0.1, "crif": 2.25, "dbif": 0
    })");
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

// Unlike detail(), this assigns every change, so a null sets the key to null instead of removing
// it. The "scvd null" case relies on that.
json block(const json& changes = json::object()) {
    json value = json::parse(R"({
        "scvd": "20240105", "ptid": "1234567", "comp": 6460,
        "dbor": 500000, "cror": 0, "dbpr": 0, "crpr": 330000, "scrn": 150,
        "XPXFSINSS": {"XPXFSINSS": []}
    })");
    value["XPXFSINSS"]["XPXFSINSS"].push_back(detail());
    for (const auto& [key, v] : changes.items()) value[key] = v;
    return value;
}

// On failure, the test is marked failed but a default MaintenanceData is returned, so the caller's
// checks still run.
MaintenanceData read(std::optional<json> value) {
    auto result = MaintenanceData::from_response(std::move(value), "caller-account", "caller-branch");
    EXPECT_TRUE(result.has_value()) << result.error().err();
    return result.value_or(MaintenanceData{});
}

// An absent value is the only case with kind EmptyTargetResponseError and empty text; every other
// case is ResponseParseError. "comp" must be an integer here, so 6460.0 fails. A detail given as
// an array is read by position and needs all 13 values.
TEST(MaintenanceReading, FailuresAndTheirKinds) {
    struct Case {
        std::string_view name;
        std::optional<json> value;
        SdkError::Kind kind;
        std::string err;
    };
    const Case cases[] = {
        {"no value", std::nullopt, SdkError::Kind::EmptyTargetResponseError, ""},
        {"scvd null", block({{"scvd", nullptr}}), SdkError::Kind::ResponseParseError,
         "invalid type: null, expected a string"},
        {"ptid number", block({{"ptid", 5}}), SdkError::Kind::ResponseParseError,
         "invalid type: integer `5`, expected a string"},
        {"comp with a fraction", block({{"comp", 6460.0}}), SdkError::Kind::ResponseParseError,
         DecodeError::invalid_type(json(6460.0), kExpectI64).text},
        {"comp as text", block({{"comp", "6460"}}), SdkError::Kind::ResponseParseError,
         "invalid type: string \"6460\", expected i64"},
        {"details an object", block({{"XPXFSINSS", {{"XPXFSINSS", json::object()}}}}),
         SdkError::Kind::ResponseParseError, "invalid type: map, expected a sequence"},
        {"details null", block({{"XPXFSINSS", {{"XPXFSINSS", nullptr}}}}), SdkError::Kind::ResponseParseError,
         "invalid type: null, expected a sequence"},
        {"detail without txtr", block({{"XPXFSINSS", {{"XPXFSINSS", json::array({detail({{"txtr", nullptr}})})}}}}),
         SdkError::Kind::ResponseParseError, "missing field `txtr`"},
        {"second detail with fractional quantity",
         block({{"XPXFSINSS", {{"XPXFSINSS", json::array({detail(), detail({{"txsh", 1.5}})})}}}}),
         SdkError::Kind::ResponseParseError, DecodeError::invalid_type(json(1.5), kExpectI64).text},
        {"detail of 12 values", block({{"XPXFSINSS", {{"XPXFSINSS", json::array({json::array({"2330", "A", nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr})})}}}}),
         SdkError::Kind::ResponseParseError, "invalid length 12, expected struct MaintenanceDetail with 13 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = MaintenanceData::from_response(c.value, "a", "b");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().err(), c.err);
    }
}

// Neither an empty object nor a short array is an error. The date falls back to today's local
// date, and account and branch fall back to the caller's. The summary is zero with no collateral,
// and the detail list is empty.
TEST(MaintenanceReading, FallsBackToTodayAndTheQueriedAccount) {
    for (const json& value : {json::object(), json::array({1, 2})}) {
        SCOPED_TRACE(value.dump());
        MaintenanceData data = read(value);
        EXPECT_EQ(data.date, local_date_text(system_clock_now()));
        EXPECT_EQ(data.account, "caller-account");
        EXPECT_EQ(data.branch_no, "caller-branch");
        EXPECT_EQ(data.maintenance_summary.margin_value, 0);
        EXPECT_EQ(data.maintenance_summary.maintenance_ratio, 0.0);
        EXPECT_EQ(data.maintenance_summary.collateral, std::nullopt);
        EXPECT_TRUE(data.maintenance_detail.empty());
    }
}

TEST(MaintenanceReading, ReplyValuesWinOverFallbacks) {
    // "comp" -5 becomes the branch text "-5", and "ptid" replaces the caller's account. "scrn" 150
    // becomes a maintenance_ratio of 150.0.
    MaintenanceData data = read(block({{"scvd", "20200101"}, {"comp", -5}}));
    EXPECT_EQ(data.date, "20200101");
    EXPECT_EQ(data.branch_no, "-5");
    EXPECT_EQ(data.account, "1234567");
    EXPECT_EQ(data.maintenance_summary.maintenance_ratio, 150.0);
    EXPECT_EQ(data.maintenance_summary.shortsell_margin, 0);
    EXPECT_EQ(data.maintenance_summary.collateral, std::nullopt);
    ASSERT_EQ(data.maintenance_detail.size(), 1u);
    EXPECT_EQ(data.maintenance_detail[0].price, 12.0);
    EXPECT_EQ(data.maintenance_detail[0].order_type, OrderType::Margin);

    // An empty "scvd" is kept as it is, not replaced by today's date.
    EXPECT_EQ(read(block({{"scvd", ""}})).date, "");
}

TEST(MaintenanceReading, SummaryAndDetailEdges) {
    // Without "dbor", the summary reads as all zero, yet the detail rows are still read.
    json without_dbor = block();
    without_dbor.erase("dbor");
    MaintenanceData data = read(without_dbor);
    EXPECT_EQ(data.maintenance_summary.margin_value, 0);
    EXPECT_EQ(data.maintenance_summary.margin_loan_amt, 0);  // all zero, though "crpr" was there
    EXPECT_EQ(data.maintenance_detail.size(), 1u);

    // An array summary is read by position: the fifth value becomes margin_loan_amt and the sixth
    // becomes maintenance_ratio.
    MaintenanceData summary_array = read(json::array({1, 2, 3, 4, 5, 6.5}));
    EXPECT_EQ(summary_array.maintenance_summary.margin_loan_amt, 5);
    EXPECT_EQ(summary_array.maintenance_summary.maintenance_ratio, 6.5);

    // An explicit null "txtr" gives an absent order type, whereas a missing "txtr" fails. The null
    // is set after detail(), because detail() would erase the key.
    json null_type_detail = detail();
    null_type_detail["txtr"] = nullptr;
    MaintenanceData null_type = read(block({{"XPXFSINSS", {{"XPXFSINSS", json::array({null_type_detail})}}}}));
    ASSERT_EQ(null_type.maintenance_detail.size(), 1u);
    EXPECT_EQ(null_type.maintenance_detail[0].order_type, std::nullopt);
}

TEST(MaintenanceText, MatchesGolden) {
    EXPECT_EQ(to_multiline(read(block())), testing::read_golden("maintenance_data.txt"));
}

}  // namespace
}  // namespace sdk_core::records
