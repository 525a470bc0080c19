/*
 * Tests the text forms of records: to_multiline against golden files, and to_single_line and
 * value_text against literal strings. The cases cover escaping, integer extremes, how doubles
 * print in required and optional fields, empty lists and None, a print order apart from the
 * declared order, Some(...) for request records, and lists of lists.
 */
#include "records/text_form.hpp"

#include <string>

using namespace std::string_literals;

#include <gtest/gtest.h>

#include "records/golden_file.hpp"
#include "records/sample_records.hpp"

namespace sdk_core::records {
namespace {

using testing::Inner;
using testing::Sample;
using testing::Side;

Sample full_sample() {
    Sample s;
    // The s suffix keeps the embedded NUL and everything after it, which a plain C string would
    // cut off.
    s.symbol = "a\"b\\c\td\r\n\0e'"s;
    // Written as a subtraction because 9223372036854775808 does not fit in int64.
    s.volume = -9223372036854775807 - 1;
    s.lot = 12;
    s.price = 12.0;
    s.limit = 12.0;
    // Combining and invisible characters print as escapes in the single-line form, while the other
    // non-ASCII letters stay as they are.
    s.note = "台積電 e\u0301 \u00a0\u200b\u007f";
    s.side = Side::Sell;
    s.maybe_side = std::nullopt;
    s.branch = "6460";
    s.flag = false;
    s.rows = {Inner{1, "x"}, Inner{-2, "中文"}};
    s.inner = Inner{3, ""};
    s.extra = json::parse(R"({"b":[1,2.5],"a":"文"})");
    return s;
}

TEST(TextForm, MultiLineGolden) { EXPECT_EQ(to_multiline(full_sample()), testing::read_golden("sample.txt")); }

TEST(TextForm, SingleLine) {
    EXPECT_EQ(to_single_line(full_sample()),
              R"(Sample { symbol: "a\"b\\c\td\r\n\0e'", volume: -9223372036854775808, lot: 12, price: 12.0, )"
              R"(limit: 12, note: "台積電 e\u{301} \u{a0}\u{200b}\u{7f}", side: Sell, maybe_side: None, )"
              R"(branch: "6460", flag: False, rows: [Inner { qty: 1, name: "x" }, Inner { qty: -2, name: "中文" }], )"
              R"(inner: Inner { qty: 3, name: "" }, extra: {"a":"文","b":[1,2.5]} })");
}

TEST(TextForm, Doubles) {
    struct Case { double value; const char* required; const char* optional; };
    // Required doubles keep a .0 and switch to exponent form at large or small magnitudes, such as
    // 1e16. Optional doubles print plain decimals, so 1e16 becomes 10000000000000000 and 12.0
    // becomes 12.
    const Case cases[] = {
        {12.0, "12.0", "12"},         {12.5, "12.5", "12.5"},
        {1e16, "1e16", "10000000000000000"}, {1.5e-5, "1.5e-5", "0.000015"},
        {1e-4, "0.0001", "0.0001"},   {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {-2.5e20, "-2.5e20", "-250000000000000000000"}, {35.2, "35.2", "35.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required);
        Sample s;
        s.price = c.value;
        s.limit = c.value;
        EXPECT_EQ(value_text(s.price), c.required);
        EXPECT_EQ(value_text(s.limit), c.optional);
        // Also checks that price and limit sit side by side in the record line with the same two
        // texts.
        EXPECT_NE(to_single_line(s).find(std::string("price: ") + c.required + ", limit: " + c.optional + ","),
                  std::string::npos)
            << to_single_line(s);
    }
}

TEST(TextForm, EmptyListsAndNones) {
    Sample s;
    // A default Sample has an empty rows list and no inner record.
    EXPECT_NE(to_multiline(s).find("    rows: [],\n    inner: None,\n"), std::string::npos) << to_multiline(s);
    EXPECT_NE(to_single_line(s).find("rows: [], inner: None,"), std::string::npos) << to_single_line(s);
    EXPECT_EQ(value_text(std::vector<Inner>{}), "[]");
}

TEST(TextForm, TextOrderDiffersFromDeclaredOrder) {
    testing::Reordered r{"bee", 7, std::vector<Inner>{Inner{1, "x"}}};
    EXPECT_EQ(to_multiline(r), testing::read_golden("reordered.txt"));
    // A present optional list keeps its multi-line form inside the single-line layout.
    EXPECT_EQ(to_single_line(r), "Reordered { a: 7, b: \"bee\", c: [\n    Inner {\n        qty: 1,\n        name: \"x\",\n    },\n] }");
    // An empty present list stays on one line.
    r.c = std::vector<Inner>{};
    EXPECT_EQ(to_single_line(r), R"(Reordered { a: 7, b: "bee", c: [] })");
}

TEST(TextForm, RequestRecordsWrapPresentOptionalsInSome) {
    testing::Request request{"66.5", 1000, Side::Buy};
    EXPECT_EQ(to_multiline(request), testing::read_golden("request.txt"));
    EXPECT_EQ(to_single_line(request), R"(Request { price: Some("66.5"), quantity: 1000, side: Some(Buy) })");
    request.price.reset();
    request.side.reset();
    EXPECT_EQ(to_single_line(request), "Request { price: None, quantity: 1000, side: None }");
}

TEST(TextForm, ListStandingAlone) {
    std::vector<std::vector<Inner>> nested{{Inner{1, "a"}}, {}};
    EXPECT_EQ(value_text(nested), testing::read_golden("nested_list.txt"));
    // Layout::SingleLine keeps even the nested records on one line.
    EXPECT_EQ(value_text(nested, Layout::SingleLine), R"([[Inner { qty: 1, name: "a" }], []])");
}

}  // namespace
}  // namespace sdk_core::records
