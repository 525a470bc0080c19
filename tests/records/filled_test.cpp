/*
 * Checks FilledData: decoding one fill from a JSON object or a positional array, the decoder's
 * error texts, from_response on whole fill-history replies, and the multi-line text form against
 * golden files. fill_row builds a valid row and with() overlays keys, so each case changes only
 * what it tests. from_response gives the list, or an SdkError whose display is 查無資料 when the
 * XBFTXFILS container is missing, null, an array or lacks its inner list. When the body or inner
 * list has the wrong shape, the error shows the decoder text wrapped as a parse failure.
 */
#include "records/filled.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "records/text_form.hpp"
#include "records/golden_file.hpp"

namespace sdk_core::records {
namespace {

// A fill with the twelve required keys.
json fill_row(std::string_view filled_no = "F1") {
    json row = json::parse(R"({"date":"20240115","comp":6460,"sett":"9801234","comm":"A0001","symb":"2330",
        "losh":1,"txtr":0,"agpr":35,"agsh":1000,"fxpr":35.5,"fxtm":"093015123"})");
    // fxse is set separately, so reply tests can tell rows apart by F1, F2 and F3.
    row["fxse"] = filled_no;
    return row;
}

json with(json base, std::string_view patch) {
    const json changes = json::parse(patch);
    // Only top-level keys are replaced or added. A null value is stored as null, not removed, and
    // base is a copy, so the caller's row stays unchanged.
    for (const auto& [key, value] : changes.items()) base[key] = value;
    return base;
}

TEST(FilledData, DecodesRequiredAndOptionalKeys) {
    // comp 6460 reads as "6460", losh 1 as Buy, txtr 0 as Stock, agpr as filled_avg_price, agsh as
    // filled_qty and fxpr as filled_price.
    auto fill = FilledData::deserialize(fill_row());
    ASSERT_TRUE(fill) << fill.error().text;
    EXPECT_EQ(fill->branch_no, "6460");
    EXPECT_EQ(fill->buy_sell, BSAction::Buy);
    EXPECT_EQ(fill->order_type, OrderType::Stock);
    EXPECT_EQ(fill->filled_avg_price, 35.0);
    EXPECT_EQ(fill->filled_qty, 1000);
    EXPECT_EQ(fill->filled_price, 35.5);
    // txse and clor are absent from fill_row, so both optional fields are empty.
    EXPECT_FALSE(fill->seq_no);
    EXPECT_FALSE(fill->user_def);

    // txse given as null also leaves seq_no empty; losh 2 reads as Sell.
    auto with_null_seq = FilledData::deserialize(with(fill_row(), R"({"txse":null,"clor":"note","losh":2})"));
    ASSERT_TRUE(with_null_seq) << with_null_seq.error().text;
    EXPECT_FALSE(with_null_seq->seq_no);
    EXPECT_EQ(with_null_seq->user_def, "note");
    EXPECT_EQ(with_null_seq->buy_sell, BSAction::Sell);

    // The capture starts before decoding so that it catches the UnSupported log record.
    log::Capture capture;
    auto unsupported = FilledData::deserialize(with(fill_row(), R"({"losh":3})"));
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->buy_sell, BSAction::UnSupported);
    EXPECT_TRUE(capture.contains(log::Level::Info, "sdk_core::zelvo::models", "3, parse BSAction UnSupported Enum"));
}

struct FailureCase {
    std::string_view name;
    json input;
    std::string_view error;
};

TEST(FilledData, DecodingFailuresReportTheDecoderText) {
    json without_side = fill_row();
    // The key is erased rather than set to null, because null gives a different error, "invalid
    // type: null".
    without_side.erase("losh");
    // The array form is positional and needs all 14 elements, with null in optional places; the
    // last one is filled_time.
    json fourteen = json::parse(
        R"(["d",6460,"s","c","2330",1,0,null,null,"f",35,1000,35.5,"t"])");
    json thirteen = fourteen;
    // Dropping index 13 leaves 13 values, one short of the 14 required.
    thirteen.erase(13);
    const FailureCase cases[] = {
        {"branch as a string", with(fill_row(), R"({"comp":"6460"})"), R"(invalid type: string "6460", expected f64)"},
        {"quantity with a fraction", with(fill_row(), R"({"agsh":1000.0})"),
         "invalid type: floating point `1000.0`, expected i32"},
        {"quantity beyond i32", with(fill_row(), R"({"agsh":2147483648})"),
         "invalid value: integer `2147483648`, expected i32"},
        {"price as a string", with(fill_row(), R"({"agpr":"35"})"), R"(invalid type: string "35", expected f64)"},
        {"fill number as a number", with(fill_row(), R"({"fxse":1})"), "invalid type: integer `1`, expected a string"},
        {"side as a string code", with(fill_row(), R"({"losh":"1"})"), R"(invalid type: string "1", expected i64)"},
        {"side null", with(fill_row(), R"({"losh":null})"), "invalid type: null, expected i64"},
        {"side missing", without_side, "missing field `losh`"},
        {"thirteen values", thirteen, "invalid length 13, expected struct FilledData with 14 elements"},
        {"a string", json("fill"), R"(invalid type: string "fill", expected struct FilledData)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = FilledData::deserialize(c.input);
        ASSERT_FALSE(fill);
        EXPECT_EQ(fill.error().text, c.error);
    }
    // The full 14-element array decodes, and its last value "t" becomes filled_time.
    auto from_array = FilledData::deserialize(fourteen);
    ASSERT_TRUE(from_array) << from_array.error().text;
    EXPECT_EQ(from_array->filled_time, "t");
}

// A fill-history reply body holding these rows.
json fill_reply(std::initializer_list<json> rows) {
    json body;
    // Rows sit in a list nested under XBFTXFILS twice.
    body["XBFTXFILS"]["XBFTXFILS"] = json::array();
    for (const json& row : rows) body["XBFTXFILS"]["XBFTXFILS"].push_back(row);
    return body;
}

// from_response's display text for a parse failure wraps the decoder's text.
std::string parse_error_text(std::string_view decoder_text) {
    return "回傳格式解析失敗, 原因 " + std::string(decoder_text) + " 請洽所屬營業員";
}

constexpr std::string_view kEmptyTarget = "查無資料";

struct ResponseCase {
    std::string_view name;
    json body;
    std::string error;  // display text, or empty when a list is expected
    std::size_t count = 0;
};

TEST(FilledData, FromResponseAnswersEachShapeOfReply) {
    json second_bad = fill_row("F2");
    second_bad.erase("fxtm");
    // One bad row fails the whole reply: the second row lacking fxtm gives an error, not a shorter
    // list.
    const ResponseCase cases[] = {
        {"three rows", fill_reply({fill_row("F1"), fill_row("F2"), fill_row("F3")}), "", 3},
        {"empty inner list", json::parse(R"({"XBFTXFILS":{"XBFTXFILS":[]},"other":1})"), "", 0},
        {"empty object", json::parse(R"({"XBFTXFILS":{}})"), std::string(kEmptyTarget)},
        {"no XBFTXFILS", json::parse(R"({"TASystem":{}})"), std::string(kEmptyTarget)},
        {"XBFTXFILS null", json::parse(R"({"XBFTXFILS":null})"), std::string(kEmptyTarget)},
        {"XBFTXFILS an array", json::parse(R"({"XBFTXFILS":[[]]})"), std::string(kEmptyTarget)},
        {"second row lacks fxtm", fill_reply({fill_row("F1"), second_bad, fill_row("F3")}),
         parse_error_text("missing field `fxtm`")},
        // Not a fill reply: reported, never mistaken for "no fills".
        {"body a string", json("none"), parse_error_text(R"(invalid type: string "none", expected struct FilledResponse)")},
        {"body a number", json(5), parse_error_text("invalid type: integer `5`, expected struct FilledResponse")},
        {"body an empty array", json::array(),
         parse_error_text("invalid length 0, expected struct FilledResponse with 1 element")},
        {"inner list an object", json::parse(R"({"XBFTXFILS":{"XBFTXFILS":{"a":1}}})"),
         parse_error_text("invalid type: map, expected a sequence")},
        {"inner list null", json::parse(R"({"XBFTXFILS":{"XBFTXFILS":null}})"),
         parse_error_text("invalid type: null, expected a sequence")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fills = FilledData::from_response(c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(fills) << display_text(fills.error());
            ASSERT_EQ(fills->size(), c.count);
            // Rows keep reply order: the row at index i has filled number F(i+1).
            for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ((*fills)[i].filled_no, "F" + std::to_string(i + 1));
        } else {
            ASSERT_FALSE(fills);
            EXPECT_EQ(display_text(fills.error()), c.error);
        }
    }
}

TEST(FilledData, TextFormMatchesItsGolden) {
    // The same golden fill must decode and print exactly as filled_data.txt.
    auto fill = FilledData::deserialize(json::parse(testing::read_golden("filled_data.json")));
    ASSERT_TRUE(fill) << fill.error().text;
    EXPECT_EQ(to_multiline(*fill), testing::read_golden("filled_data.txt"));
}

}  // namespace
}  // namespace sdk_core::records
