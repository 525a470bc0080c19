/*
 * Tests unrealized_from_response, which finds the rows at XBBASLDRS[0].XBBASSETS.XBBASSETS and
 * decodes each one in object or eleven-element array form. Missing parts give an empty-target
 * error, and malformed rows give a parse error with the decoder's text. The tests also check the
 * field mapping and the golden multi-line text.
 */
#include "records/unrealized.hpp"

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

// Builds a well-formed row in object form. Keys in changes override the defaults and a null erases
// the key, while "extra" shows that unknown keys are ignored.
json position(const json& changes = json::object()) {
    json row = json::parse(R"({
        "date": "20240105", "sett": "1234567", "comp": 6460, "symb": "2330", "losh": 1, "astr": 0,
        "aspr": 25, "asvs": 1000, "assh": 2000, "jodo30060": 150, "joco30060": 0, "extra": [1]
    })");
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

// The "XBBASLDRS" value holding `rows` where the reader looks for them.
json positions_block(json rows) {
    return json{{"XBBASLDRS", json::array({json{{"XBBASSETS", json{{"XBBASSETS", std::move(rows)}}}}})}};
}

TEST(UnrealizedReading, MissingPartsAreEmptyTarget) {
    // Only the first element of XBBASLDRS is searched, so rows under the second still count as
    // missing.
    const std::pair<std::string_view, std::optional<json>> cases[] = {
        {"no value", std::nullopt},
        {"empty object", json::object()},
        {"empty outer array", json::parse(R"({"XBBASLDRS":[]})")},
        {"scalar", json(5)},
        {"inner block missing", json::parse(R"({"XBBASLDRS":[{"XBBASSETS":{}}]})")},
        {"rows under the second element only", json::parse(R"({"XBBASLDRS":[{}, {"XBBASSETS":{"XBBASSETS":[]}}]})")},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto result = unrealized_from_response(value);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), SdkError::Kind::EmptyTargetResponseError);
    }
}

TEST(UnrealizedReading, ResponseNullAndAbsentGiveNoValue) {
    // decode<UnrealizedResponse> alone treats an absent and a null XBBASLDRS alike, leaving
    // positions empty instead of failing.
    for (std::string_view body : {R"({})", R"({"XBBASLDRS":null})"}) {
        SCOPED_TRACE(body);
        auto reply = decode<UnrealizedResponse>(json::parse(body));
        ASSERT_TRUE(reply.has_value());
        EXPECT_FALSE(reply->positions.has_value());
    }
}

TEST(UnrealizedReading, MalformedRowsAreParseErrors) {
    // comp is read as f64, so a string is refused. asvs is i64, so even 1000.0 is refused.
    // jodo30060 is i32, so 2^31 is out of range. One bad row among good ones fails the whole
    // reply.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "invalid type: map, expected a sequence"},
        {json::array({position({{"comp", "6460"}})}), "invalid type: string \"6460\", expected f64"},
        {json::array({position({{"asvs", 1000.0}})}), DecodeError::invalid_type(json(1000.0), kExpectI64).text},
        {json::array({position({{"jodo30060", 2147483648LL}})}), "invalid value: integer `2147483648`, expected i32"},
        {json::array({position({{"symb", nullptr}})}), "missing field `symb`"},
        {json::array({json::array({"20240105", "1234567", 6460, "2330", 1, 0, 25, 1000, 2000, 150})}),
         "invalid length 10, expected struct Unrealized with 11 elements"},
        {json::array({position(), position({{"losh", "1"}})}), "invalid type: string \"1\", expected i64"},
    };
    for (const auto& [rows, error] : cases) {
        SCOPED_TRACE(error);
        auto result = unrealized_from_response(positions_block(rows));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), SdkError::Kind::ResponseParseError);
        EXPECT_EQ(result.error().err(), error);
    }
}

TEST(UnrealizedReading, ReadsRowsInOrderInBothForms) {
    // The array form takes the fields in declared order. Here losh 3 and astr 10 come out as
    // UnSupported and DayTrade, and comp 6460.0 becomes branch_no "6460".
    json array_form = json::array({"20240105", "7654321", 6460.0, "0050", 3, 10, 12.5, 5, 6, -7, 8});
    auto result = unrealized_from_response(positions_block(json::array({position(), array_form})));
    ASSERT_TRUE(result.has_value()) << result.error().err();
    ASSERT_EQ(result->size(), 2u);
    const UnrealizedData& first = (*result)[0];
    EXPECT_EQ(first.branch_no, "6460");
    EXPECT_EQ(first.account, "1234567");
    EXPECT_EQ(first.cost_price, 25.0);
    const UnrealizedData& second = (*result)[1];
    EXPECT_EQ(second.stock_no, "0050");
    EXPECT_EQ(second.branch_no, "6460");
    EXPECT_EQ(second.buy_sell, BSAction::UnSupported);
    EXPECT_EQ(second.order_type, OrderType::DayTrade);
    EXPECT_EQ(second.unrealized_profit, -7);

    // An empty row list is a valid, empty result, unlike a missing block.
    auto empty = unrealized_from_response(positions_block(json::array()));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(UnrealizedText, MatchesGolden) {
    auto result = unrealized_from_response(positions_block(json::array({position()})));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(to_multiline(result->at(0)), testing::read_golden("unrealized_data.txt"));
}

}  // namespace
}  // namespace sdk_core::records
