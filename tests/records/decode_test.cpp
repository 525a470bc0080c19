/*
 * Pins the accepted shapes and exact error texts of the generic decode and decode_list templates
 * on the Sample, Inner and Single test records. Records decode from an object keyed by wire names
 * or from an array by position. The first failure ends decoding with a single text. object_with
 * splices extra keys after a valid set, and since a later duplicate key wins, a spliced key
 * replaces its valid value.
 */
#include "records/decode.hpp"

#include <gtest/gtest.h>

#include "records/sample_records.hpp"

namespace sdk_core::records {
namespace {

using testing::Sample;
using testing::Side;

// Every key of Sample with a valid value, as an object body to splice cases into.
constexpr std::string_view kValidKeys =
    R"("symb":"2330","vol":1000,"lot":1,"prce":12.5,"side":1,"msid":null,"comp":6460)";

json object_with(std::string_view extra) {
    std::string text = "{" + std::string(kValidKeys);
    if (!extra.empty()) text += "," + std::string(extra);
    text += "}";
    return json::parse(text);
}

TEST(Decode, ObjectWithAllRequiredKeysAndUndeclaredOnes) {
    // SYMB differs from symb only in case, so like zzz it is an unknown key and is ignored. A null
    // note reads as absent.
    auto decoded = decode<Sample>(object_with(R"("zzz":[1],"SYMB":5,"note":null)"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->symbol, "2330");
    EXPECT_EQ(decoded->volume, 1000);
    EXPECT_EQ(decoded->price, 12.5);
    EXPECT_EQ(decoded->side, Side::Buy);
    EXPECT_FALSE(decoded->maybe_side.has_value());
    EXPECT_FALSE(decoded->note.has_value());
    EXPECT_FALSE(decoded->limit.has_value());
    // comp is the number 6460 on the wire but becomes the branch text "6460".
    EXPECT_EQ(decoded->branch, "6460");
    EXPECT_TRUE(decoded->flag) << "an absent defaulted key keeps the declared default";
    EXPECT_TRUE(decoded->rows.empty());
    EXPECT_TRUE(decoded->extra.is_null());
}

TEST(Decode, ValuesOfEveryKind) {
    auto decoded = decode<Sample>(object_with(
        R"("lmt":7,"note":"n","msid":2,"flag":false,"rows":[{"q":1,"n":"a"},[2,"b"]],"innr":{"n":"x","q":-3},"xtra":{"k":[1,2.5]})"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->limit, 7.0);
    EXPECT_EQ(decoded->note, "n");
    EXPECT_EQ(decoded->maybe_side, Side::Sell);
    EXPECT_FALSE(decoded->flag);
    ASSERT_EQ(decoded->rows.size(), 2u);
    EXPECT_EQ(decoded->rows[1].qty, 2);
    EXPECT_EQ(decoded->rows[1].name, "b");
    ASSERT_TRUE(decoded->inner.has_value());
    EXPECT_EQ(decoded->inner->qty, -3);
    EXPECT_EQ(decoded->extra, json::parse(R"({"k":[1,2.5]})"));
}

TEST(Decode, IntegerBoundsAreKeptExactly) {
    // The lowest and highest i64 and i32 values must come through without loss or a range error.
    auto decoded = decode<Sample>(object_with(R"("vol":-9223372036854775808,"lot":-2147483648)"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->volume, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decoded->lot, std::numeric_limits<std::int32_t>::min());
    decoded = decode<Sample>(object_with(R"("vol":9223372036854775807,"lot":2147483647)"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->volume, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(decoded->lot, std::numeric_limits<std::int32_t>::max());
}

TEST(Decode, LastDuplicateKeyWins) {
    // The first symb holds a number that would fail, so the earlier duplicate is never checked.
    auto decoded = decode<Sample>(json::parse(
        R"({"symb":1,"vol":1,"lot":1,"prce":1,"side":1,"msid":null,"comp":1,"symb":"last"})"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->symbol, "last");
}

struct FailureCase {
    std::string_view name;
    std::string_view input;  // a whole JSON text, or with a leading '+' keys added to kValidKeys
    std::string_view error;
};

constexpr FailureCase kFailures[] = {
    // wrong kind
    {"text holds an integer", R"(+"symb":123)", "invalid type: integer `123`, expected a string"},
    {"text holds a float", R"(+"symb":1.5)", "invalid type: floating point `1.5`, expected a string"},
    {"text holds a boolean", R"(+"symb":true)", "invalid type: boolean `true`, expected a string"},
    {"text holds an array", R"(+"symb":[])", "invalid type: sequence, expected a string"},
    {"text holds an object", R"(+"symb":{})", "invalid type: map, expected a string"},
    {"i64 holds a fraction", R"(+"vol":1.0)", "invalid type: floating point `1.0`, expected i64"},
    {"i64 holds 5e0", R"(+"vol":5e0)", "invalid type: floating point `5.0`, expected i64"},
    {"i64 holds a string", R"(+"vol":"0")", R"(invalid type: string "0", expected i64)"},
    {"i32 holds a float", R"(+"lot":2.5)", "invalid type: floating point `2.5`, expected i32"},
    {"f64 holds a string", R"(+"prce":"1")", R"(invalid type: string "1", expected f64)"},
    {"float beyond i64 described", R"(+"symb":1e16)", "invalid type: floating point `1e16`, expected a string"},
    {"small float described", R"(+"symb":0.000015)", "invalid type: floating point `0.000015`, expected a string"},
    {"tiny float described", R"(+"symb":1.5e-7)", "invalid type: floating point `1.5e-7`, expected a string"},
    {"boolean holds an integer", R"(+"flag":1)", "invalid type: integer `1`, expected a boolean"},
    {"list holds an object", R"(+"rows":{})", "invalid type: map, expected a sequence"},
    {"nested record holds a string", R"(+"innr":"s")", R"(invalid type: string "s", expected struct Inner)"},
    {"described string is escaped", R"(+"vol":"a\"b\\\n中\u0301")",
     R"(invalid type: string "a\"b\\\n中\u{301}", expected i64)"},
    // null where not accepted
    {"required text holds null", R"(+"symb":null)", "invalid type: null, expected a string"},
    {"reader field holds null", R"(+"side":null)", "invalid type: null, expected i64"},
    // out of range
    {"i32 above range", R"(+"lot":2147483648)", "invalid value: integer `2147483648`, expected i32"},
    {"i32 below range", R"(+"lot":-2147483649)", "invalid value: integer `-2147483649`, expected i32"},
    {"i64 above range", R"(+"vol":9223372036854775808)", "invalid value: integer `9223372036854775808`, expected i64"},
    {"u64 max is no i64", R"(+"vol":18446744073709551615)",
     "invalid value: integer `18446744073709551615`, expected i64"},
    // missing keys
    {"empty object", "{}", "missing field `symb`"},
    {"keys match case-sensitively", R"({"SYMB":"x","vol":1,"lot":1,"prce":1,"side":1,"msid":null,"comp":1})",
     "missing field `symb`"},
    {"missing keys reported in declared order", R"({"symb":"x","lot":1,"prce":1,"side":1})", "missing field `vol`"},
    {"nullable reader key must still be present", R"({"symb":"x","vol":1,"lot":1,"prce":1,"side":1,"comp":1})",
     "missing field `msid`"},
    {"a wrong value beats a missing key", R"({"symb":"x","prce":"p"})", R"(invalid type: string "p", expected f64)"},
    {"first wrong value in byte order", R"({"vol":"v","lot":"l","symb":1})", R"(invalid type: string "l", expected i32)"},
    // lists and nesting
    {"first failing list element", R"(+"rows":[{"q":1,"n":"a"},{"q":"x","n":"b"},{"q":"y"}])",
     R"(invalid type: string "x", expected i32)"},
    {"nested record misses a key", R"(+"innr":{"q":1})", "missing field `n`"},
    {"nested array too short", R"(+"innr":[1])", "invalid length 1, expected struct Inner with 2 elements"},
    // the value itself
    {"record given a string", R"("x")", R"(invalid type: string "x", expected struct Sample)"},
    {"record given null", "null", "invalid type: null, expected struct Sample"},
    {"record given a number", "5", "invalid type: integer `5`, expected struct Sample"},
    {"record given a boolean", "false", "invalid type: boolean `false`, expected struct Sample"},
    // array form
    {"array of 3", R"(["a",1,2])", "invalid length 3, expected struct Sample with 13 elements"},
    {"short array reads its elements first", "[1,2]", "invalid type: integer `1`, expected a string"},
    {"defaulted positions may be missing", R"(["a",1,2,1.5,null,null,1,null,6460])",
     "invalid length 11, expected struct Sample with 13 elements"},
    {"array of 14", R"(["a",1,2,1.5,null,null,1,null,6460,true,[],null,null,0])",
     "invalid length 14, expected fewer elements in array"},
    {"long array reports elements first", R"([1,1,2,1.5,null,null,1,null,6460,true,[],null,null,0])",
     "invalid type: integer `1`, expected a string"},
    {"array element of the wrong kind", R"(["a",1,"2",1.5,null,null,1,null,6460,true,[],null,null])",
     R"(invalid type: string "2", expected i32)"},
    {"optional position holds null but must exist", R"(["a",1,2,1.5,null])",
     "invalid length 5, expected struct Sample with 13 elements"},
};

TEST(Decode, ReportsExactFailureTexts) {
    for (const auto& c : kFailures) {
        SCOPED_TRACE(c.name);
        // A leading '+' means the rest is spliced into the valid keys; any other input is parsed
        // as a whole JSON text.
        json value = c.input.starts_with('+') ? object_with(c.input.substr(1)) : json::parse(c.input);
        auto decoded = decode<Sample>(value);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().text, c.error);
    }
}

TEST(Decode, ArrayFormReadsPositionsAndDefaults) {
    // Positions follow the declared order: the sixth is note, the seventh side, the eighth
    // maybe_side, the tenth flag and the eleventh rows.
    auto decoded = decode<Sample>(json::parse(R"(["a",1,2,1.5,null,"n",2,1,6460,false,[[4,"d"]],null,{"z":1}])"));
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->note, "n");
    EXPECT_EQ(decoded->side, Side::Sell);
    EXPECT_EQ(decoded->maybe_side, Side::Buy);
    EXPECT_FALSE(decoded->flag);
    ASSERT_EQ(decoded->rows.size(), 1u);
    EXPECT_EQ(decoded->rows[0].name, "d");

    // Defaulted positions at the end may be left out only up to the next one without a default.
    json single = json::parse(R"(["x"])");
    EXPECT_TRUE(decode<testing::Single>(single));
    // Single has one position without a default, so an empty array fails, and the message uses the
    // singular "element".
    auto empty = decode<testing::Single>(json::array());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "invalid length 0, expected struct Single with 1 element");
}

TEST(Decode, ListsStopAtTheFirstFailingElement) {
    // List elements may mix the array and object forms.
    auto rows = decode_list<testing::Inner>(json::parse(R"([[1,"a"],{"q":2,"n":"b"}])"));
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(rows->size(), 2u);
    EXPECT_TRUE(decode_list<testing::Inner>(json::array())->empty());
    // The second element fails on length, so the third element, also invalid, is never read.
    auto bad = decode_list<testing::Inner>(json::parse(R"([[1,"a"],[2],{"q":true}])"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "invalid length 1, expected struct Inner with 2 elements");
    auto not_list = decode_list<testing::Inner>(json::parse(R"({"q":1,"n":"a"})"));
    ASSERT_FALSE(not_list);
    EXPECT_EQ(not_list.error().text, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace sdk_core::records
