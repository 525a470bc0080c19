/*
 * Checks that BankRemain::from_response finds the TWD balance row in a deeply nested reply, and
 * compares its multiline text with a golden file. balance_row() builds one row and reply_with()
 * places a row list where the reader looks. The failure table checks each error's kind and err()
 * text. For decoding failures it also checks that the display text is that same err() text.
 */
#include "records/bank_remain.hpp"

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

json balance_row(std::string_view currency, const json& changes = json::object()) {
    json row = {{"comp", 6460}, {"sett", "1234567"}, {"curr", currency}, {"dbor", 1000}, {"dbpr", 800}};
    for (const auto& [key, value] : changes.items()) {
        // Unlike the account tests' patch, a null here removes the key, which is how cases produce
        // a missing field.
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

json reply_with(json rows) {
    // The rows sit four XBBASLDRS keys deep, with a one-element array between the second and third
    // key. reply_with(json::object()) therefore puts a map where the row list belongs.
    return {{"XBBASLDRS", {{"XBBASLDRS", json::array({{{"XBBASLDRS", {{"XBBASLDRS", std::move(rows)}}}}})}}}};
}

TEST(BankRemainReading, Failures) {
    struct Case {
        std::string_view name;
        json reply;
        SdkError::Kind kind;
        std::string err;
    };
    // The currency match is exact, so a "twd" row does not count. Every row is checked: an
    // incomplete later TWD row, a row without curr, or a curr that is not text fails the reply. An
    // absent block or empty list is an empty-target error with empty err() text.
    const Case cases[] = {
        {"no block", json::object(), SdkError::Kind::EmptyTargetResponseError, ""},
        {"empty list", reply_with(json::array()), SdkError::Kind::EmptyTargetResponseError, ""},
        {"no TWD row", reply_with(json::array({balance_row("USD"), balance_row("twd")})),
         SdkError::Kind::EmptyTargetResponseError, ""},
        {"second TWD row incomplete", reply_with(json::array({balance_row("TWD"), balance_row("TWD", {{"dbpr", nullptr}})})),
         SdkError::Kind::OtherError, "missing field `dbpr`"},
        {"comp as text", reply_with(json::array({balance_row("TWD", {{"comp", "6460"}})})), SdkError::Kind::OtherError,
         "invalid type: string \"6460\", expected f64"},
        {"dbor with a fraction", reply_with(json::array({balance_row("TWD", {{"dbor", 1000.5}})})),
         SdkError::Kind::OtherError, DecodeError::invalid_type(json(1000.5), kExpectI64).text},
        {"rows not an array", reply_with(json::object()), SdkError::Kind::OtherError,
         "invalid type: map, expected a sequence"},
        {"row not an object", reply_with(json::array({balance_row("TWD"), 5})), SdkError::Kind::OtherError,
         "invalid type: integer `5`, expected a map"},
        {"row without curr", reply_with(json::array({balance_row("TWD"), json{{"dbor", 1}}})),
         SdkError::Kind::OtherError, "missing field `curr`"},
        {"curr not a text", reply_with(json::array({json{{"curr", 1}}, balance_row("TWD")})),
         SdkError::Kind::OtherError, "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = BankRemain::from_response(c.reply);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind);
        EXPECT_EQ(result.error().err(), c.err);
        if (c.kind == SdkError::Kind::OtherError) {
            EXPECT_EQ(display_text(result.error()), c.err);
        }
    }
}

TEST(BankRemainReading, PicksTheFirstTwdRow) {
    // The USD row lacks dbor and dbpr yet passes, so only TWD rows need the balance fields. The
    // first TWD row's dbor of 5 wins over the second's 6.
    auto result = BankRemain::from_response(reply_with(json::array({
        balance_row("USD", {{"dbor", nullptr}, {"dbpr", nullptr}}),
        balance_row("TWD", {{"dbor", 5}}),
        balance_row("TWD", {{"dbor", 6}}),
    })));
    ASSERT_TRUE(result.has_value()) << result.error().err();
    EXPECT_EQ(result->balance, 5);
    EXPECT_EQ(result->branch_no, "6460");
    EXPECT_EQ(result->currency, "TWD");
}

TEST(BankRemainText, MatchesGolden) {
    auto result = BankRemain::from_response(reply_with(json::array({balance_row("TWD")})));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(to_multiline(*result), testing::read_golden("bank_remain.txt"));
}

}  // namespace
}  // namespace sdk_core::records
