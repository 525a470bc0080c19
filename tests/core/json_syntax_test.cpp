/*
 * Tests the JSON syntax checks through their results only: each failure is compared as the one
 * string display_text makes of it (the reader's message plus a line and a column), and each
 * success as "ok" or as the offset where a value ends. check_json_document wants one value with
 * nothing but white space after it. check_json_value reads one value from a given offset and
 * ignores what follows. check_json_values wants values back to back. Columns count the bytes read
 * on the current line, so a newline resets them to 0; a last test gives is_valid_utf8 sequences it
 * must refuse.
 */
#include "core/json_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sdk_core {
namespace {

// Folds both outcomes into one string so one table can hold successes and failures alike: a
// success is "ok" and a failure is the error's display text.
std::string outcome(std::string_view text) {
    auto checked = check_json_document(text);
    return checked ? "ok" : display_text(checked.error());
}

TEST(JsonSyntax, FailuresCarryTheReadersMessageAndPosition) {
    struct Case {
        std::string_view name, text, expected;
    };
    // One more opening bracket than the limit allows; the failure lands on the bracket that passes
    // the limit, at column kMaxJsonNesting + 1, which the expected text gives as 129.
    const std::string too_deep(kMaxJsonNesting + 1, '[');
    const Case cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"only blanks", "   ", "EOF while parsing a value at line 1 column 3"},
        {"only newlines", "\n\n", "EOF while parsing a value at line 3 column 0"},
        {"not a value", "x", "expected value at line 1 column 1"},
        {"byte order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"second value", "{}x", "trailing characters at line 1 column 3"},
        {"two numbers", "0 1", "trailing characters at line 1 column 3"},
        {"open object", "{", "EOF while parsing an object at line 1 column 1"},
        {"key without colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"key after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"number key", "{1:2}", "key must be a string at line 1 column 2"},
        {"leading comma in object", "{,}", "key must be a string at line 1 column 2"},
        {"members without comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"object trailing comma", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"object cut after comma", "{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"open array", "[", "EOF while parsing a list at line 1 column 1"},
        {"elements without comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"array trailing comma", "[1,]", "trailing comma at line 1 column 4"},
        {"array cut after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"leading comma in array", "[,1]", "expected value at line 1 column 2"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"minus letter", "-a", "invalid number at line 1 column 2"},
        {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
        {"point then letter", "1.x", "invalid number at line 1 column 3"},
        {"exponent at end", "1e+", "EOF while parsing a value at line 1 column 3"},
        {"exponent letter", "1ex", "invalid number at line 1 column 3"},
        {"too large", "1e400", "number out of range at line 1 column 5"},
        {"too large mantissa", "[1.8e308]", "number out of range at line 1 column 8"},
        {"rounds up past the largest finite value", "1.7976931348623159e308", "number out of range at line 1 column 22"},
        {"a negative one", "-179769313486231581e291", "number out of range at line 1 column 23"},
        {"exponent beyond 32 bits", "1e99999999999", "number out of range at line 1 column 12"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"control character", "\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"newline in a string", "{\n  \"a\": \"x\ny\"\n}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0"},
        {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"bad hex escape", "\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"short hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"trailing surrogate alone", "\"\\uDC00\"",
         "lone leading surrogate in hex escape at line 1 column 7"},
        {"leading surrogate alone", "\"\\uD800\"",
         "unexpected end of hex escape at line 1 column 8"},
        {"leading surrogate then letter", "\"\\uD800\\u0041\"",
         "lone leading surrogate in hex escape at line 1 column 13"},
        {"cut literal", "nul", "EOF while parsing a value at line 1 column 3"},
        {"wrong literal", "nulx", "expected ident at line 1 column 4"},
        {"wrong literal early", "txue", "expected ident at line 1 column 2"},
        {"third line", "{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"columns count bytes", "[\"\xE5\x90\x8D\" 1]", "expected `,` or `]` at line 1 column 8"},
        {"nesting too deep", too_deep,
         "recursion limit exceeded at line 1 column 129"},
    };
    // SCOPED_TRACE labels any failure with the case name, since some texts are empty or
    // unprintable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(JsonSyntax, AcceptsEveryKindOfValueWithSurroundingWhiteSpace) {
    // Exactly the limit of nested arrays, closed again, must pass; with the one-too-deep case
    // above, this pins the limit on both sides.
    const std::string deepest = std::string(kMaxJsonNesting, '[') + std::string(kMaxJsonNesting, ']');
    // White space may surround the value. Underflow such as 1e-400 and a zero with a huge exponent
    // are accepted, while a huge exponent on a nonzero digit fails in the table above. A repeated
    // object key is no syntax error.
    const std::string_view documents[] = {
        "{}", "0", "-0", "\"\"", "null", " \t\r\n[1, {\"a\": null}, true, false] \n",
        "-0.5e-3", "1E+2", "1e308", "123456789012345678901234567890.5",
        // Each rounds to the largest finite value.
        "1.7976931348623158e308", "-1.7976931348623158e308", "179769313486231580e291", "0.17976931348623158e309",
        "\"\\u00e9\\ud83d\\ude00\\n\\/\"", "1e-400", "0e99999999999", "1e-99999999999",
        "{\"a\":1,\"a\":2}", "\"\xE5\x90\x8D\"", deepest,
    };
    for (auto text : documents) {
        SCOPED_TRACE(text);
        EXPECT_EQ(outcome(text), "ok");
    }
}

// One value inside a longer text (a frame's body after its header): what follows it is not
// looked at, and failure positions count from the start of the text.
TEST(JsonSyntax, ChecksOneValueFromAPosition) {
    // The header is 18 bytes, so body points just past it. In the first case the space and
    // {"a":[1]} take ten more bytes, so the value ends at 28 and {"b" is left unread.
    const std::string header = R"({"_requestID":"7"})";
    const std::size_t body = header.size();
    const struct {
        std::string_view name;
        std::string text;
        std::size_t pos;
        std::string expected;  // "ends at N" or the failure
    } cases[] = {
        {"object then more", header + R"( {"a":[1]}{"b")", body, "ends at 28"},
        {"number then letters", header + "5x", body, "ends at 19"},
        {"object cut short", header + R"({"a":{"b":)", body, "EOF while parsing a value at line 1 column 28"},
        {"bare word", header + "hello", body, "expected value at line 1 column 19"},
        {"nothing", header + " \n", body, "EOF while parsing a value at line 2 column 0"},
        {"lines counted from the text's start", "{\n}\n[1 2]", 4, "expected `,` or `]` at line 3 column 4"},
        {"position past the end", "{}", 9, "EOF while parsing a value at line 1 column 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_json_value(c.text, c.pos);
        EXPECT_EQ(checked ? "ends at " + std::to_string(*checked) : display_text(checked.error()), c.expected);
    }
}

// A frame: values back to back, white space between and around them, nothing else.
TEST(JsonSyntax, ChecksValuesBackToBack) {
    const struct {
        std::string_view text;
        std::string expected;  // "ok" or the failure
    } cases[] = {
        {R"({"_requestID":"7"}{"a":[1]})", "ok"},
        {" {}\n [1]\t\"x\" 5 ", "ok"},
        {R"({}{"a":)", "EOF while parsing a value at line 1 column 7"},
        {R"({}x)", "expected value at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Unlike check_json_document, a stray x after a value is read as the start of another
        // value, hence "expected value" rather than "trailing characters". An empty text still
        // fails for want of any value.
        auto checked = check_json_values(c.text);
        EXPECT_EQ(checked ? "ok" : display_text(checked.error()), c.expected);
    }
}

TEST(Utf8Validation, RejectsMalformedSequences) {
    // Plain text and multi-byte sequences must pass before the refusals below mean anything.
    EXPECT_TRUE(is_valid_utf8("plain \xE5\x90\x8D \xF0\x9F\x98\x80"));
    for (std::string_view bad : {"\xFF", "\xC3\x28", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                 "\xF4\x90\x80\x80", "\xE5\x90"}) {
        // PrintToString shows the bytes of a failing case escaped.
        EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
    }
}

}  // namespace
}  // namespace sdk_core
