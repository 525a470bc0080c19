/*
 * Tests SettlementData::from_response on account blocks built by block(), which hold ptid, comp
 * and a XBBOPACCS list of rows. The tests check which missing or mistyped parts give an
 * empty-target error and which give a parse error with its exact text. They also cover how comp
 * becomes the branch text, how each row's nested amounts turn into values and totals, and that
 * broken amounts drop only a row's amounts. Finally, the multi-line text is compared with a golden
 * file.
 */
#include "records/settlement.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

// Each key in changes overrides the default. A null value erases the key instead, so a test can
// remove a part but cannot set it to null.
json block(json rows, const json& changes = json::object()) {
    json value = {{"ptid", "1234567"}, {"comp", 6460}, {"XBBOPACCS", std::move(rows)}};
    for (const auto& [key, v] : changes.items()) {
        if (v.is_null()) value.erase(key);
        else value[key] = v;
    }
    return value;
}

json row_with_amounts(const json& amounts) {
    // Nests amounts as the only value in the list at XBBOPLDRS.XBBOPLDRS, the place a row's
    // amounts are read from.
    return json{{"date", "20240105"}, {"XBBOPLDRS", json{{"XBBOPLDRS", json::array({amounts})}}}};
}

TEST(SettlementReading, AccountPartsAreCheckedInOrder) {
    struct Case {
        std::string_view name;
        std::optional<json> value;
        SdkError::Kind kind;
        std::string err;
    };
    // Empty-target errors carry an empty err() text; parse errors carry the decoder's message.
    const Case cases[] = {
        {"no value", std::nullopt, SdkError::Kind::EmptyTargetResponseError, ""},
        {"no ptid", block(json::array(), {{"ptid", nullptr}}), SdkError::Kind::EmptyTargetResponseError, ""},
        {"not an object", json::array({1}), SdkError::Kind::EmptyTargetResponseError, ""},
        {"no comp", block(json::array(), {{"comp", nullptr}}), SdkError::Kind::EmptyTargetResponseError, ""},
        {"no rows", block(json::array(), {{"XBBOPACCS", nullptr}}), SdkError::Kind::EmptyTargetResponseError, ""},
        {"ptid wrong kind beats a missing comp", block(json::array(), {{"ptid", 5}, {"comp", nullptr}}),
         SdkError::Kind::ResponseParseError, "invalid type: integer `5`, expected a string"},
        {"comp with a fraction", block(json::array(), {{"comp", 6460.0}}), SdkError::Kind::ResponseParseError,
         DecodeError::invalid_type(json(6460.0), kExpectI64).text},
        {"comp as text", block(json::array(), {{"comp", "6460"}}), SdkError::Kind::ResponseParseError,
         "invalid type: string \"6460\", expected i64"},
        {"comp above i64", block(json::array(), {{"comp", 9223372036854775808ULL}}),
         SdkError::Kind::ResponseParseError, "invalid value: integer `9223372036854775808`, expected i64"},
        {"rows not an array", block(json::object()), SdkError::Kind::ResponseParseError,
         "invalid type: map, expected a sequence"},
        {"row without date", block(json::array({json{{"date", "20240105"}}, json::object()})),
         SdkError::Kind::ResponseParseError, "missing field `date`"},
        {"row with a numeric date", block(json::array({json{{"date", 20240105}}})),
         SdkError::Kind::ResponseParseError, "invalid type: integer `20240105`, expected a string"},
        {"row as an empty array", block(json::array({json::array()})), SdkError::Kind::ResponseParseError,
         "invalid length 0, expected struct SettlementHidden with 2 elements"},
        {"row as a long array", block(json::array({json::array({"d", nullptr, nullptr})})),
         SdkError::Kind::ResponseParseError, "invalid length 3, expected fewer elements in array"},
        {"row as text", block(json::array({"20240105"})), SdkError::Kind::ResponseParseError,
         "invalid type: string \"20240105\", expected struct SettlementHidden"},
    };
    // A mistyped ptid is reported even when comp is also missing. An integral float like 6460.0 is
    // still refused, and its message is built with DecodeError so the float's printing is not
    // hard-coded. 2^63 is an invalid value, not an invalid type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = SettlementData::from_response(c.value);
        // One bad row fails the whole reply. A row's array form must have one or two elements: 0
        // is too short and 3 too long.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().err(), c.err);
    }
}

TEST(SettlementReading, AccountAndEmptyDetails) {
    // Negative comp values keep their sign in the branch text. An empty row list gives present but
    // empty details, not an error.
    for (auto [comp, text] : {std::pair{json(6460), "6460"}, std::pair{json(-5), "-5"}}) {
        auto result = SettlementData::from_response(block(json::array(), {{"comp", comp}}));
        ASSERT_TRUE(result.has_value()) << result.error().err();
        EXPECT_EQ(result->account.branch_no, text);
        EXPECT_EQ(result->account.account, "1234567");
        ASSERT_TRUE(result->details.has_value());
        EXPECT_TRUE(result->details->empty());
    }
}

TEST(SettlementReading, AmountsAndTotals) {
    // cror1 1000 becomes buy_value, crtx10 20 becomes buy_fee, and cror1000 1020 is negated into
    // buy_settlement -1020. There are no sell amounts, so the totals equal the buy side.
    auto result = SettlementData::from_response(block(json::array({row_with_amounts(
        {{"setd", "20240109"}, {"cror1", 1000}, {"crtx10", 20}, {"cror1000", 1020}})})));
    ASSERT_TRUE(result.has_value()) << result.error().err();
    const Settlement& s = result->details->at(0);
    EXPECT_EQ(s.date, "20240105");
    EXPECT_EQ(s.settlement_date, "20240109");
    EXPECT_EQ(s.buy_value, 1000);
    EXPECT_EQ(s.buy_fee, 20);
    EXPECT_EQ(s.buy_settlement, -1020);
    EXPECT_EQ(s.buy_tax, std::nullopt);
    EXPECT_EQ(s.sell_value, std::nullopt);
    EXPECT_EQ(s.sell_settlement, std::nullopt);
    EXPECT_EQ(s.total_bs_value, 1000);
    EXPECT_EQ(s.total_fee, 20);
    // Absent taxes leave buy_tax empty but count as 0 in total_tax.
    EXPECT_EQ(s.total_tax, 0);
    EXPECT_EQ(s.total_settlement_amount, -1020);
    EXPECT_EQ(s.currency, std::nullopt);
}

TEST(SettlementReading, MalformedAmountsLeaveARowWithoutAmounts) {
    // A malformed second value drops the row's amounts even though the first is well-formed, so
    // the whole list is read before its first value is taken.
    const std::pair<std::string_view, json> cases[] = {
        {"only a date", json{{"date", "20240105"}}},
        {"amounts null", json{{"date", "20240105"}, {"XBBOPLDRS", nullptr}}},
        {"wrapper list null", json::parse(R"({"date":"20240105","XBBOPLDRS":{"XBBOPLDRS":null}})")},
        {"wrapper empty object", json::parse(R"({"date":"20240105","XBBOPLDRS":{}})")},
        {"wrapper with an empty list", json::parse(R"({"date":"20240105","XBBOPLDRS":{"XBBOPLDRS":[]}})")},
        {"amount as text", row_with_amounts({{"setd", "20240109"}, {"cror1", "1000"}})},
        {"missing setd", row_with_amounts({{"cror1", 1000}})},
        {"amounts a scalar", json{{"date", "20240105"}, {"XBBOPLDRS", 5}}},
        {"second value malformed", json::parse(
             R"({"date":"20240105","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"x","cror1":1},{"cror1":2}]}})")},
        {"array of one date", json::array({"20240105"})},
        {"array with malformed amounts", json::array({"20240105", "junk"})},
    };
    // Default-constructed except for the date, since every case expects a row with no amounts at
    // all.
    Settlement without_amounts;
    without_amounts.date = "20240105";
    for (const auto& [name, row] : cases) {
        SCOPED_TRACE(name);
        // Any error here would fail the reply, so ASSERT_TRUE shows that bad amounts never escape
        // their row.
        auto result = SettlementData::from_response(block(json::array({row})));
        ASSERT_TRUE(result.has_value()) << result.error().err();
        EXPECT_EQ(result->details->at(0), without_amounts);
    }
}

TEST(SettlementReading, OnlyTheFirstValueCountsAndArithmeticWraps) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The second value is well-formed and has cror1 99, yet buy_value comes out 1, taken from the
    // first.
    json row = json::parse(R"({"date":"d","XBBOPLDRS":{"XBBOPLDRS":[{"setd":"s"},{"setd":"t","cror1":99}]}})");
    // Loads the first value with the int64 extremes so that the negation, the buy-plus-sell total
    // and the settlement difference all overflow and must wrap.
    row["XBBOPLDRS"]["XBBOPLDRS"][0].update(
        {{"cror1000", kMin}, {"dbor1", kMax}, {"cror1", 1}, {"dbor1000", kMax}, {"curr", "TWD"}});
    auto result = SettlementData::from_response(block(json::array({row})));
    ASSERT_TRUE(result.has_value()) << result.error().err();
    const Settlement& s = result->details->at(0);
    EXPECT_EQ(s.buy_value, 1);
    EXPECT_EQ(s.buy_settlement, kMin);               // 0 - min wraps to min
    EXPECT_EQ(s.total_bs_value, kMin);               // max + 1
    EXPECT_EQ(s.total_settlement_amount, -1);        // max - min
    EXPECT_EQ(s.currency, "TWD");
}

TEST(SettlementText, MatchesGolden) {
    // The second row has only a date, so the golden file also covers a row without amounts.
    auto result = SettlementData::from_response(block(json::array({
        row_with_amounts({{"setd", "20240109"}, {"cror1", 1000}, {"crtx10", 20}, {"cror1000", 1020}, {"curr", "TWD"}}),
        json{{"date", "20240106"}},
    })));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(to_multiline(*result), testing::read_golden("settlement_data.txt"));
}

}  // namespace
}  // namespace sdk_core::records
