/*
 * Checks how realized trades are read from a reply nested under XBBOPACCS, then XBBOPRNSS, then
 * XBBOPRNSS again. It also checks how those trades are grouped into summaries.
 * realized_from_response and realized_summary are tested side by side: both report a missing part
 * as EmptyTargetResponseError and malformed rows as the same ResponseParseError. The trade helper
 * builds a valid row and patches or drops keys, and trades_block wraps the rows in the nesting
 * both readers follow. summarize_realized is fed either decoded rows or RealizedData built
 * directly. Golden files fix the multiline text of one trade and one summary.
 */
#include "records/realized.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

json trade(const json& changes = json::object()) {
    json row = json::parse(R"({
        "date": "20240105", "comp": 6460, "sett": "1234567", "symb": "2330", "losh": 1,
        "opsh": 1000, "oppr": 10.0, "astr": 0, "XBBOPAST": [{"jodo10060": 100, "joco10060": 0}]
    })");
    for (const auto& [key, value] : changes.items()) {
        // Unlike patching in a value, a null in changes removes the key, which is how the tests
        // make a required field absent.
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

json trades_block(json rows) {
    // The rows end up at XBBOPACCS[0].XBBOPRNSS.XBBOPRNSS, the only place either reader looks for
    // them.
    return json{{"XBBOPACCS", json::array({json{{"XBBOPRNSS", json{{"XBBOPRNSS", std::move(rows)}}}}})}};
}

TEST(RealizedReading, MissingPartsAreEmptyTargetForBothReaders) {
    // Each value breaks the nesting before the row list is reached. That includes std::nullopt,
    // meaning no reply body, and an outer array with no first element.
    const std::pair<std::string_view, std::optional<json>> cases[] = {
        {"no value", std::nullopt},
        {"empty outer array", json::parse(R"({"XBBOPACCS":[]})")},
        {"scalar", json("x")},
        {"inner block missing", json::parse(R"({"XBBOPACCS":[{"XBBOPRNSS":{}}]})")},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto rows = realized_from_response(value);
        ASSERT_FALSE(rows.has_value());
        EXPECT_EQ(rows.error().kind(), SdkError::Kind::EmptyTargetResponseError);
        auto summary = realized_summary(value, "20240101", "20240131");
        ASSERT_FALSE(summary.has_value());
        EXPECT_EQ(summary.error().kind(), SdkError::Kind::EmptyTargetResponseError);
    }
}

// Each case reaches the row list, so both readers get past the nesting and fail while decoding.
// The rows must form an array. Each row is an object or a 9-value array, and each XBBOPAST detail
// is an object or a 2-value array. Profit, loss and opsh are i32, so 1.5 and 1000.0 are refused.
// One bad row fails the whole list.
TEST(RealizedReading, MalformedRowsAreParseErrorsForBothReaders) {
    const std::pair<json, std::string> cases[] = {
        {json::object(), "invalid type: map, expected a sequence"},
        {json::array({trade({{"XBBOPAST", json::object()}})}), "invalid type: map, expected a sequence"},
        {json::array({trade({{"XBBOPAST", json::array({json::array({5})})}})}),
         "invalid length 1, expected struct DetailInner with 2 elements"},
        {json::array({trade({{"XBBOPAST", json::array({json{{"jodo10060", 1.5}}})}})}),
         DecodeError::invalid_type(json(1.5), kExpectI32).text},
        {json::array({trade({{"opsh", 1000.0}})}), DecodeError::invalid_type(json(1000.0), kExpectI32).text},
        {json::array({trade({{"XBBOPAST", nullptr}})}), "missing field `XBBOPAST`"},
        {json::array({trade(), trade({{"comp", "6460"}})}), "invalid type: string \"6460\", expected f64"},
        {json::array({json::array({"20240105", 6460, "1234567", "2330", 1, 1000, 10.0, 0})}),
         "invalid length 8, expected struct RealizedInner with 9 elements"},
    };
    for (const auto& [rows, error] : cases) {
        SCOPED_TRACE(error);
        auto trades = realized_from_response(trades_block(rows));
        auto summaries = realized_summary(trades_block(rows), "a", "b");
        ASSERT_FALSE(trades.has_value());
        ASSERT_FALSE(summaries.has_value());
        EXPECT_EQ(trades.error().kind(), SdkError::Kind::ResponseParseError);
        EXPECT_EQ(trades.error().err(), error);
        // The summary fails with exactly the trade reader's error, so it decodes the rows the same
        // way before grouping.
        EXPECT_EQ(summaries.error(), trades.error());
    }
}

// Only the first XBBOPAST entry counts. jodo10060 gives the profit and joco10060 gives the loss,
// and a null or absent one counts as 0. In array form the two values are profit then loss, so [7,
// null] gives 7 and 0.
TEST(RealizedReading, ProfitAndLossComeFromTheFirstDetail) {
    struct Case {
        std::string_view details;
        std::int32_t profit, loss;
    };
    const Case cases[] = {
        {R"([{"jodo10060": 120}])", 120, 0},
        {R"([{"jodo10060": null, "joco10060": 35}, {"jodo10060": 999}])", 0, 35},
        {R"([[7, null]])", 7, 0},
        {R"([])", 0, 0},  // no detail at all counts as no profit and no loss
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        auto rows = realized_from_response(trades_block(json::array({trade({{"XBBOPAST", json::parse(c.details)}})})));
        ASSERT_TRUE(rows.has_value()) << rows.error().err();
        EXPECT_EQ(rows->at(0).realized_profit, c.profit);
        EXPECT_EQ(rows->at(0).realized_loss, c.loss);
    }
}

TEST(RealizedReading, ReadsValuesInReplyOrder) {
    auto rows = realized_from_response(
        trades_block(json::array({trade({{"oppr", 25}}), trade({{"symb", "0050"}, {"losh", 102}})})));
    ASSERT_TRUE(rows.has_value()) << rows.error().err();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->at(0).filled_price, 25.0);
    EXPECT_EQ(rows->at(0).branch_no, "6460");
    EXPECT_EQ(rows->at(1).stock_no, "0050");
    EXPECT_EQ(rows->at(1).buy_sell, BSAction::UnSupported);

    // An empty row list is a success with no summaries, not an EmptyTargetResponseError.
    auto empty = realized_summary(trades_block(json::array()), "a", "b");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Every row gets the same date; branch and account default so that tests can vary them only where
// grouping is checked.
RealizedData data(std::string stock, BSAction side, OrderType type, std::int32_t qty, double price,
                  std::int32_t profit, std::int32_t loss, std::string branch = "6460", std::string account = "1") {
    return RealizedData{.date = "20240105", .branch_no = std::move(branch), .account = std::move(account),
                        .stock_no = std::move(stock), .buy_sell = side, .filled_qty = qty, .filled_price = price,
                        .order_type = type, .realized_profit = profit, .realized_loss = loss};
}

TEST(RealizedSummaryGrouping, SumsPerStockSideAndTypeInFirstAppearanceOrder) {
    const RealizedData trades[] = {
        data("2330", BSAction::Buy, OrderType::Stock, 1000, 10.0, 100, 0, "6460", "first"),
        data("2330", BSAction::Buy, OrderType::DayTrade, 2000, 5.0, 0, 0),
        data("0050", BSAction::Sell, OrderType::Stock, 1000, 1.0, 0, 0),
        data("2330", BSAction::Buy, OrderType::Stock, 3000, 20.0, 0, 30, "9999", "second"),
        data("2330 ", BSAction::Buy, OrderType::Stock, 1, 1.0, 0, 0),
    };
    auto summaries = summarize_realized(trades, "20240101", "20240131");
    ASSERT_EQ(summaries.size(), 4u);
    const RealizedSummary& first = summaries[0];
    EXPECT_EQ(first.stock_no, "2330");
    EXPECT_EQ(first.order_type, OrderType::Stock);
    EXPECT_EQ(first.filled_qty, 4000);
    EXPECT_EQ(first.filled_avg_price, 17.5);
    EXPECT_EQ(first.realized_profit_and_loss, 70);
    EXPECT_EQ(first.branch_no, "6460");
    EXPECT_EQ(first.account, "first");
    EXPECT_EQ(summaries[1].order_type, OrderType::DayTrade);
    EXPECT_EQ(summaries[2].stock_no, "0050");
    EXPECT_EQ(summaries[3].stock_no, "2330 ");
    for (const auto& s : summaries) {
        EXPECT_EQ(s.start_date, "20240101");
        EXPECT_EQ(s.end_date, "20240131");
    }
}

// losh 100 and 103 both decode to BSAction::UnDefined, so grouping sees the same side and merges
// them: 1000 + 1000 = 2000.
TEST(RealizedSummaryGrouping, UnknownCodesOfOneVariantShareAGroup) {
    auto rows = realized_from_response(
        trades_block(json::array({trade({{"losh", 100}}), trade({{"losh", 103}})})));
    ASSERT_TRUE(rows.has_value());
    auto summaries = summarize_realized(*rows, "a", "b");
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].buy_sell, BSAction::UnDefined);
    EXPECT_EQ(summaries[0].filled_qty, 2000);
}

TEST(RealizedSummaryGrouping, SumsWrapAroundAndZeroQuantityGivesNaN) {
    // filled_qty is summed in 32 bits and wraps, so max plus 1 gives min. The profit and loss sum
    // is 64-bit and holds 2 * max.
    constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
    const RealizedData big[] = {
        data("2330", BSAction::Buy, OrderType::Stock, kMax32, 1.0, kMax32, 0),
        data("2330", BSAction::Buy, OrderType::Stock, 1, 1.0, kMax32, 0),
    };
    auto wrapped = summarize_realized(big, "a", "b");
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].filled_qty, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(wrapped[0].realized_profit_and_loss, 2 * static_cast<std::int64_t>(kMax32));

    // A group with zero shares divides 0 by 0 for its average price, which gives NaN rather than
    // an error.
    const RealizedData zero[] = {data("2330", BSAction::Buy, OrderType::Stock, 0, 10.0, 0, 0)};
    EXPECT_TRUE(std::isnan(summarize_realized(zero, "a", "b")[0].filled_avg_price));
}

TEST(RealizedText, MatchesGolden) {
    // Both rows share stock, side and type, so they form one summary: 1000 at 10.0 with profit
    // 100, and 3000 at 20.0 with loss 30.
    auto rows = realized_from_response(trades_block(json::array({trade(), trade({{"opsh", 3000}, {"oppr", 20.0},
        {"XBBOPAST", json::parse(R"([{"joco10060": 30}])")}})})));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(to_multiline(rows->at(0)), testing::read_golden("realized_data.txt"));
    auto summaries = summarize_realized(*rows, "20240101", "20240131");
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(to_multiline(summaries[0]), testing::read_golden("realized_summary.txt"));
}

}  // namespace
}  // namespace sdk_core::records
