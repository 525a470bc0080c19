/*
 * Checks decode_utf8_lossy, which keeps valid UTF-8 and puts one U+FFFD in place of each maximal
 * invalid subsequence, and utf8_prefix, which returns the longest prefix within a byte limit that
 * ends on a character boundary.
 */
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
    // The input of the lone-continuation row is split into two literals because a hex escape takes
    // every hex digit that follows it, so "\x80b" would be read as one escape.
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

struct PrefixCase {
    const char* name;
    std::string_view input;
    std::size_t max_bytes;
    std::string_view expected;
};

// Worked cases: nine ASCII bytes and then a three-byte character need 12 bytes against a limit of
// 10, so the cut falls after byte 9; four three-byte characters keep 9 bytes; a four-byte
// character under a limit of 2 leaves nothing.
TEST(Utf8Prefix, CutsBeforeTheCharacterTheLimitWouldSplit) {
    const PrefixCase cases[] = {
        {"fits", "abcdefghij", 10, "abcdefghij"},
        {"one byte over", "abcdefghijk", 10, "abcdefghij"},
        {"three-byte character across the limit", "abcdefghi\xE5\x8F\xB0", 10, "abcdefghi"},
        {"three-byte character ends at the limit", "abcdefg\xE5\x8F\xB0z", 10, "abcdefg\xE5\x8F\xB0"},
        {"four-byte character across the limit", "abcdefgh\xF0\x9F\x98\x80", 10, "abcdefgh"},
        {"only multi-byte characters", "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B", 10,
         "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89"},
        {"a first character longer than the limit", "\xF0\x9F\x98\x80", 2, ""},
        {"empty", "", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_prefix(c.input, c.max_bytes), c.expected);
    }
}

}  // namespace
}  // namespace sdk_core
