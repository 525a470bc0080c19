// The quick JSON reader against nlohmann's stream reader: whatever it accepts must be exactly
// the value (kinds included) and the end position nlohmann gives (nlohmann handed the text with
// lone surrogate escapes replaced, as the frame reader hands it); what it declines is left to
// nlohmann.
#include "core/json_reader.hpp"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

struct Reference {
    bool ok = false;
    json value;
    std::size_t end = 0;
};

// nlohmann's stream reader from `pos`, as the frame reader uses it.
Reference nlohmann_read(const std::string& text, std::size_t pos) {
    std::istringstream in(replace_lone_surrogate_escapes(std::string_view(text).substr(pos)));
    Reference r;
    try {
        in >> r.value;
    } catch (const json::exception&) {
        return r;
    }
    r.ok = true;
    in.clear();
    r.end = pos + static_cast<std::size_t>(in.tellg());
    return r;
}

void expect_agrees(const std::string& text, std::size_t pos = 0) {
    json quick;
    const auto end = read_json_container(text, pos, quick);
    if (!end) return;
    const Reference ref = nlohmann_read(text, pos);
    ASSERT_TRUE(ref.ok) << "accepted what nlohmann refuses: " << text;
    EXPECT_TRUE(identical_json(quick, ref.value)) << text << "\n quick: " << quick.dump() << "\n nlohmann: " << ref.value.dump();
    EXPECT_EQ(*end, ref.end) << text;
}

TEST(JsonReader, AcceptsFramesAsNlohmannReadsThem) {
    const std::string accepted[] = {
        R"({})",
        R"([])",
        R"(  {"a":1}{"b":2})",
        "\t\r\n[1, 2 ,3 ]   trailing garbage",
        R"({"_code":0,"_oprn":"SetXBFTXOrd","_requestID":"9001","_time":"20261212170227755"})",
        R"({"z":1,"a":2,"m":{"y":[true,false,null],"b":{}}})",
        R"({"a":1,"a":[2],"b":3,"a":"last"})",
        R"([0,-0,1,-1,18446744073709551615,-9223372036854775808,9223372036854775807,9223372036854775808])",
        R"([0.5,-0.0,1e5,1E+2,2e-3,1.25e-300,123456789.123456789,0.1,5.0,-5.0e0,1.7976931348623157e308])",
        R"(["",  "plain", "\"\\\/\b\f\n\r\t", "\u0041\u00e9\u4e2d\ud83d\ude00", "\u0000x"])",
        "[\"\xe5\xa7\x94\xe8\xa8\x97\xe6\x88\x90\xe5\x8a\x9f\", \"\xc3\xa9\", \"\xf0\x9f\x98\x80\", \"\x7f\"]",
        R"({"deep":[[[[{"x":[[]]}]]]]})",
    };
    for (const auto& text : accepted) {
        json quick;
        EXPECT_TRUE(read_json_container(text, 0, quick)) << "declined: " << text;
        expect_agrees(text);
    }
}

TEST(JsonReader, DeclinesWhatItDoesNotReadExactly) {
    const std::string declined[] = {
        "",
        "   ",
        "1",
        R"("text")",
        "true",
        "\xef\xbb\xbf{}",                // byte order mark
        R"({"a":1)",                      // unterminated
        R"({"a" 1})",
        R"({"a":1,})",
        R"([1,])",
        R"({a:1})",
        R"([01])",
        R"([1.])",
        R"([.5])",
        R"([-])",
        R"([1e])",
        R"([+1])",
        R"([1x])",
        R"([tru])",
        R"([nul])",
        R"([18446744073709551616])",      // beyond 64 bits: nlohmann makes it a double
        R"([-9223372036854775809])",
        R"([1e400])",                     // overflows: nlohmann refuses it
        R"([1e-400])",                    // underflows to zero in nlohmann
        "[\"a\x01\"]",                    // control character
        R"(["\x"])",
        R"(["\u12"])",
        "[\"\xc0\xaf\"]",                 // overlong
        "[\"\xed\xa0\x80\"]",             // encoded surrogate
        "[\"\xf4\x90\x80\x80\"]",         // above U+10FFFF
        "[\"\xe4\xb8\"]",                 // cut short
        "[\"\x80\"]",
        "[\"unterminated",
    };
    for (const auto& text : declined) {
        json quick;
        EXPECT_FALSE(read_json_container(text, 0, quick)) << "accepted: " << text;
    }
}

// A gateway that cuts a UTF-16 text between the halves of a character sends a lone surrogate
// escape: it reads as U+FFFD, in keys too, and a proper pair stays the one character.
TEST(JsonReader, ReadsALoneSurrogateEscapeAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string_view name;
        std::string text;
        std::string read;  // the one string in the array
    } cases[] = {
        {"lone high surrogate", R"(["\ud83d"])", fffd},
        {"lone low surrogate", R"(["a\udc00b"])", "a" + fffd + "b"},
        {"upper-case hex", R"(["\uD83D\uDE00\uDC00"])", "\xF0\x9F\x98\x80" + fffd},
        {"proper pair", R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {"high surrogate then another character", R"(["\ud83d\u0041"])", fffd + "A"},
        {"high surrogate then a pair", R"(["\ud83d\ud83d\ude00"])", fffd + "\xF0\x9F\x98\x80"},
        {"two low surrogates", R"(["\ude00\ude00"])", fffd + fffd},
        {"high surrogate at the end of the string", R"(["x\ud83d"])", "x" + fffd},
        {"high surrogate then an escaped reverse solidus", R"(["\ud83d\\ude00"])", fffd + "\\ude00"},
        {"escaped reverse solidus before u is no escape", R"(["\\ud83d"])", "\\ud83d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json quick;
        ASSERT_TRUE(read_json_container(c.text, 0, quick));
        EXPECT_EQ(quick, json::array({c.read}));
        expect_agrees(c.text);
    }
    json object;
    const std::string keyed = R"({"\udc00":"\ud800","k":1})";
    ASSERT_TRUE(read_json_container(keyed, 0, object));
    EXPECT_EQ(object, json({{fffd, fffd}, {"k", 1}}));
    expect_agrees(keyed);
}

TEST(JsonReader, ReplacesOnlyLoneSurrogateEscapesInsideStrings) {
    const struct {
        std::string_view text, replaced;
    } cases[] = {
        {R"(["\ud83d","\udc00"])", R"(["\ufffd","\ufffd"])"},
        {R"(["\uD83D\uDE00","\uD83Dx"])", R"(["\uD83D\uDE00","\ufffdx"])"},
        {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
        {R"(["\\ud83d","\\\ud83d"])", R"(["\\ud83d","\\\ufffd"])"},
        {R"(["\"\ud83d"])", R"(["\"\ufffd"])"},
        {R"(["\u12", "\ud8"])", R"(["\u12", "\ud8"])"},  // not escapes: left for the reader to refuse
        {R"({"a":1} \ud83d)", R"({"a":1} \ud83d)"},         // outside any string
        {R"(["\ud83d)", R"(["\ufffd)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replace_lone_surrogate_escapes(c.text), c.replaced) << c.text;
    }
}

TEST(JsonReader, ReadsFromAPositionAndStopsAfterTheValue) {
    const std::string text = R"({"_requestID":"7"} {"XBFTXORD":{"ordn":"A1"}}{"x":1})";
    json header;
    const auto header_end = read_json_container(text, 0, header);
    ASSERT_TRUE(header_end);
    EXPECT_EQ(*header_end, text.find('}') + 1);
    json body;
    const auto body_end = read_json_container(text, *header_end, body);
    ASSERT_TRUE(body_end);
    EXPECT_EQ(body["XBFTXORD"]["ordn"], "A1");
    expect_agrees(text, *header_end);
    EXPECT_FALSE(read_json_container(text, text.size() + 1, body));
}

}  // namespace
}  // namespace sdk_core
