#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

struct LossyCase {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidSubsequence) {
    const std::string r(R);
    const LossyCase cases[] = {
        {"valid text is unchanged", "ab \xE5\x8F\xB0\xE7\x81\xA3 \xF0\x9F\x98\x80", "ab \xE5\x8F\xB0\xE7\x81\xA3 \xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"invalid lead bytes one by one", "\xC0\xC1\xF5\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated three-byte sequence is one replacement", "\xE5\x8F" "x", "\xEF\xBF\xBD" "x"},
        {"truncated at the end", "x\xF0\x9F\x98", "x\xEF\xBF\xBD"},
        {"surrogate is three replacements", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong two-byte form", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_utf8_lossy(c.input), c.expected);
    }
}

}  // namespace
}  // namespace sdk_core
