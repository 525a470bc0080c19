/*
 * Checks two text renderers: quoted_debug, which wraps text in double quotes and escapes control,
 * invisible, unassigned and malformed characters but leaves printable ones as they are, and
 * describe_value, which names a parsed JSON value's kind and shows scalars in backticks.
 */
#include "core/text_escape.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace sdk_core {
namespace {

TEST(TextEscape, QuotesAndEscapesAsTheTextFormShowsThem) {
    using namespace std::string_literals;
    struct Case { std::string in; const char* out; };
    // in is a std::string, so the second row can build its input with the s suffix and append '\0'
    // on its own; a C string literal would stop at the NUL and drop it.
    const Case cases[] = {
        {"plain 'single'", R"("plain 'single'")"},
        {"q\"b\\t\tn\nr\rz"s + '\0', R"("q\"b\\t\tn\nr\rz\0")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"台積電 中文", R"("台積電 中文")"},
        {"e\u0301 \u20dd", R"("e\u{301} \u{20dd}")"},                   // combining marks
        {"\u00a0\u00ad\u200b\u2028\u3000", R"("\u{a0}\u{ad}\u{200b}\u{2028}\u{3000}")"},  // separators, format
        {"\u200c\uff9e", R"("\u{200c}\u{ff9e}")"},                       // other grapheme extenders
        {"\ue000\U000f0000", R"("\u{e000}\u{f0000}")"},                  // private use
        {"\u0378", R"("\u{378}")"},                                      // unassigned
        {"\u00e9\U0001f600\ufffd", "\"\u00e9\U0001f600\ufffd\""},        // printable beyond ASCII
        {"a\xffz\xe4\xb8", "\"a\ufffdz\ufffd\ufffd\""},                  // not UTF-8
        {"\xed\xa0\x80", "\"\ufffd\ufffd\ufffd\""},                      // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_debug(c.in), c.out) << c.out;
}

TEST(DescribeValue, NamesEveryJsonKind) {
    struct Case { const char* json_text; const char* description; };
    // The rows pin the number boundaries: 18446744073709551615 still prints as an integer while
    // one more is floating point, 1e15 prints in full with ".0" while 1e16 switches to an
    // exponent, and 0.00001 stays plain while 1e-6 does not.
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"-5", "integer `-5`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"5.0", "floating point `5.0`"},
        {"-0.5", "floating point `-0.5`"},
        {"1e15", "floating point `1000000000000000.0`"},
        {"1e16", "floating point `1e16`"},
        {"18446744073709551616", "floating point `1.8446744073709552e19`"},
        {"0.00001", "floating point `0.00001`"},
        {"1e-6", "floating point `1e-6`"},
        {R"("a\"中\n")", R"(string "a\"中\n")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_value(json::parse(c.json_text)), c.description) << c.json_text;
}

}  // namespace
}  // namespace sdk_core
