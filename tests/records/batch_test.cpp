/*
 * Checks BatchResult::deserialize on the object and array forms of a batch row and the exact
 * decoder texts of its failures. It also checks that read_batch_result_list fails as a whole, and
 * compares the list's text with golden files.
 */
#include "records/batch.hpp"

#include <gtest/gtest.h>

#include "records/text_form.hpp"
#include "records/golden_file.hpp"

namespace sdk_core::records {
namespace {

TEST(BatchResult, DecodesObjectAndArrayForms) {
    // The object form repeats sett, and the later "s2" wins, while the undeclared null key is
    // ignored. The array form gives comp as 6460.0, which still becomes the branch text "6460".
    const char* const inputs[] = {
        R"({"_oxtp":120,"date":"20240115","comp":6460,"sett":"s1","txse":"B1","sett":"s2","extra":null})",
        R"([120,"20240115",6460.0,"s2","B1"])",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        auto row = BatchResult::deserialize(json::parse(input));
        ASSERT_TRUE(row) << row.error().text;
        EXPECT_EQ(row->function_type, 120);
        EXPECT_EQ(row->date, "20240115");
        EXPECT_EQ(row->branch_no, "6460");
        EXPECT_EQ(row->account, "s2");
        EXPECT_EQ(row->batch_seq_no, "B1");
    }
    // A request kind the SDK does not name is kept as the raw code.
    auto unknown_kind = BatchResult::deserialize(json::parse(R"([7,"d",1,"s","t"])"));
    ASSERT_TRUE(unknown_kind);
    EXPECT_EQ(unknown_kind->function_type, 7);
}

struct FailureCase {
    std::string_view name;
    std::string_view input;
    std::string_view error;
};

TEST(BatchResult, DecodingFailuresReportTheDecoderText) {
    // _oxtp must be an integer that fits i32, so 120.0 is a wrong type while 3000000000 is an
    // invalid value. comp must be a number. The array form needs exactly five values: four fails
    // on length and six with the "fewer elements" text.
    const FailureCase cases[] = {
        {"kind with a fraction", R"({"_oxtp":120.0,"date":"d","comp":1,"sett":"s","txse":"t"})",
         "invalid type: floating point `120.0`, expected i32"},
        {"kind as a string", R"({"_oxtp":"120","date":"d","comp":1,"sett":"s","txse":"t"})",
         R"(invalid type: string "120", expected i32)"},
        {"kind beyond i32", R"({"_oxtp":3000000000,"date":"d","comp":1,"sett":"s","txse":"t"})",
         "invalid value: integer `3000000000`, expected i32"},
        {"branch as a string", R"({"_oxtp":1,"date":"d","comp":"1","sett":"s","txse":"t"})",
         R"(invalid type: string "1", expected f64)"},
        {"sequence missing", R"({"_oxtp":1,"date":"d","comp":1,"sett":"s"})", "missing field `txse`"},
        {"sequence null", R"({"_oxtp":1,"date":"d","comp":1,"sett":"s","txse":null})",
         "invalid type: null, expected a string"},
        {"four values", R"([1,"d",1,"s"])", "invalid length 4, expected struct BatchResult with 5 elements"},
        {"six values", R"([1,"d",1,"s","t",0])", "invalid length 6, expected fewer elements in array"},
        {"a number", "5", "invalid type: integer `5`, expected struct BatchResult"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = BatchResult::deserialize(json::parse(c.input));
        ASSERT_FALSE(row);
        EXPECT_EQ(row.error().text, c.error);
    }
}

TEST(BatchResult, ListReaderFailsAsAWhole) {
    // An empty array is a success. One bad element fails the whole list with that element's text,
    // and a map is not accepted as a list.
    auto empty = read_batch_result_list(json::array());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(read_batch_result_list(json::parse(R"([[1,"d",1,"s","t"],"row"])")).error().text,
              R"(invalid type: string "row", expected struct BatchResult)");
    EXPECT_EQ(read_batch_result_list(json::parse(R"({"a":1})")).error().text,
              "invalid type: map, expected a sequence");
}

TEST(BatchResult, ListMatchesItsGoldenText) {
    auto rows = read_batch_result_list(json::parse(testing::read_golden("batch_result_list.json")));
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(value_text(*rows), testing::read_golden("batch_result_list.txt"));
}

}  // namespace
}  // namespace sdk_core::records
