/*
 * Tests two readers that search the same row list for rows of their own kind, chosen by "ggno".
 * The list sits at XBIFSINSS/XBIFSINSS[0]/XPIGAUGES/XPIGAUGES. MarginShortQuota takes kind 3, and
 * DayTradeStockInfo skips kind 3 but takes kinds 0, 1, 2, 4 and -1. Each reader returns its first
 * matching row, yet fails if any row's kind is unreadable or if any row of its own kind fails to
 * decode. Their failures use kinds EmptyTargetResponseError, EmptyDataError and OtherError.
 */
#include "records/margin_quota.hpp"

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

// The kind is taken as json so tests can pass 3.0 or "3". A null in `changes` erases the key.
json quota_row(json kind, const json& changes = json::object()) {
    json row = {{"ggno", std::move(kind)}, {"symb", "2330"}, {"ggdd", "20240105"}, {"ggso", 100},
                {"ggsr", 90}, {"gglo", 200}, {"gglr", 150}, {"gglx", 60}, {"ggsx", 90}, {"ggif", 1}};
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

// Wraps the rows in the nesting both readers expect, with a one-element array in between.
json reply_with(json rows) {
    return {{"XBIFSINSS", {{"XBIFSINSS", json::array({{{"XPIGAUGES", {{"XPIGAUGES", std::move(rows)}}}}})}}}};
}

struct QuotaCase {
    std::string_view name;
    json reply;
    SdkError::Kind margin_kind;
    std::string margin_err;
    SdkError::Kind day_trade_kind;
    std::string day_trade_err;
};

// Short names for the three error kinds both readers report.
constexpr auto kEmptyTarget = SdkError::Kind::EmptyTargetResponseError;
constexpr auto kEmptyData = SdkError::Kind::EmptyDataError;
constexpr auto kOther = SdkError::Kind::OtherError;

TEST(QuotaReading, FailuresOfBothReaders) {
    // Every row's kind is read by both readers, so a bad or missing "ggno" fails each reader. A
    // later row of a reader's own kind without "ggdd" also fails that reader. An out-of-range
    // "gglx" on a kind-3 row fails only the margin reader. The day-trade reader skips that row and
    // finds nothing, so it reports EmptyDataError.
    const QuotaCase cases[] = {
        {"no block", json::object(), kEmptyTarget, "", kEmptyTarget, ""},
        {"empty list", reply_with(json::array()), kEmptyData, "", kEmptyData, ""},
        {"rows not an array", reply_with(json::object()), kOther, "invalid type: map, expected a sequence", kOther,
         "invalid type: map, expected a sequence"},
        {"kind with a fraction", reply_with(json::array({quota_row(3.0)})), kOther,
         DecodeError::invalid_type(json(3.0), kExpectI64).text, kOther,
         DecodeError::invalid_type(json(3.0), kExpectI64).text},
        {"kind as text", reply_with(json::array({quota_row("3")})), kOther, "invalid type: string \"3\", expected i64",
         kOther, "invalid type: string \"3\", expected i64"},
        {"row without kind", reply_with(json::array({json{{"ggdd", "d"}}})), kOther, "missing field `ggno`", kOther,
         "missing field `ggno`"},
        {"row not an object", reply_with(json::array({json::array({3})})), kOther,
         "invalid type: sequence, expected a map", kOther, "invalid type: sequence, expected a map"},
        {"second selected row without date",
         reply_with(json::array({quota_row(3), quota_row(1), quota_row(3, {{"ggdd", nullptr}}),
                                 quota_row(2, {{"ggdd", nullptr}})})),
         kOther, "missing field `ggdd`", kOther, "missing field `ggdd`"},
        {"margin ratio above i32", reply_with(json::array({quota_row(3, {{"gglx", 2147483648LL}})})), kOther,
         "invalid value: integer `2147483648`, expected i32", kEmptyData, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto margin = MarginShortQuota::from_response(c.reply);
        auto day_trade = DayTradeStockInfo::from_response(c.reply);
        ASSERT_FALSE(margin.has_value());
        EXPECT_EQ(margin.error().kind(), c.margin_kind);
        EXPECT_EQ(margin.error().err(), c.margin_err);
        ASSERT_FALSE(day_trade.has_value());
        EXPECT_EQ(day_trade.error().kind(), c.day_trade_kind);
        EXPECT_EQ(day_trade.error().err(), c.day_trade_err);
    }
}

TEST(QuotaReading, EachReaderPicksTheFirstRowOfItsKind) {
    // 2147483647 is the largest i32 and must be accepted. A null "symb" is tolerated and gives an
    // absent stock_no.
    json margin_row = quota_row(3, {{"ggdd", "margin"}, {"gglx", 2147483647}});
    margin_row["symb"] = nullptr;
    json reply = reply_with(json::array({
        quota_row(1, {{"ggdd", "day-trade"}}),
        quota_row(4, {{"ggdd", nullptr}}),  // a later day-trade row fails the day-trade reader only
        margin_row,
    }));
    auto margin = MarginShortQuota::from_response(reply);
    ASSERT_TRUE(margin.has_value()) << margin.error().err();
    EXPECT_EQ(margin->date, "margin");
    EXPECT_EQ(margin->stock_no, std::nullopt);
    EXPECT_EQ(margin->margin_ratio, 2147483647);
    // The kind-4 row after the day-trade row is decoded too, so its missing date fails this reader
    // even though a valid row came first.
    EXPECT_EQ(DayTradeStockInfo::from_response(reply).error().err(), "missing field `ggdd`");

    for (int kind : {0, 1, 2, 4, -1}) {
        SCOPED_TRACE(kind);
        auto day_trade = DayTradeStockInfo::from_response(
            reply_with(json::array({quota_row(3), quota_row(kind, {{"symb", json(nullptr)}}), quota_row(7)})));
        ASSERT_TRUE(day_trade.has_value()) << day_trade.error().err();
        EXPECT_EQ(day_trade->stock_no, std::nullopt);
    }
    // A list with none of a reader's kind gives EmptyDataError.
    EXPECT_EQ(MarginShortQuota::from_response(reply_with(json::array({quota_row(1)}))).error().kind(), kEmptyData);
    EXPECT_EQ(DayTradeStockInfo::from_response(reply_with(json::array({quota_row(3)}))).error().kind(), kEmptyData);
}

TEST(QuotaText, MatchesGolden) {
    // A kind-3 row without "ggso" still reads, so "ggso" is optional for the margin reader.
    json reply = reply_with(json::array({quota_row(3, {{"ggso", nullptr}}), quota_row(1)}));
    auto margin = MarginShortQuota::from_response(reply);
    auto day_trade = DayTradeStockInfo::from_response(reply);
    ASSERT_TRUE(margin.has_value() && day_trade.has_value());
    EXPECT_EQ(to_multiline(*margin), testing::read_golden("margin_short_quota.txt"));
    EXPECT_EQ(to_multiline(*day_trade), testing::read_golden("day_trade_stock_info.txt"));
}

}  // namespace
}  // namespace sdk_core::records
