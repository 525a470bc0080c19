/*
 * Checks find_at, which resolves a slash-separated pointer inside a parsed reply and returns the
 * value found or nullptr, without throwing. Each table case parses its document, looks up the
 * pointer, then either compares the found value's compact dump() text or expects nullptr.
 */
#include "records/reply_pointer.hpp"

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

struct PointerCase {
    std::string_view name, document, pointer;
    std::optional<std::string_view> found;  // the value's compact text, or nothing found
};

// Keys repeat at two depths, so each segment must step exactly one level down. The whole-value
// case passes only because this text is already compact and in the key order dump() writes.
constexpr std::string_view kReply = R"({"0":"key zero","A":{"A":[{"B":{"B":[1,2]}},{"B":9}]},"s":"x"})";

const PointerCase kCases[] = {
    {"whole value", kReply, "", kReply},
    {"nested objects and first element", kReply, "/A/A/0/B/B", "[1,2]"},
    {"second element", kReply, "/A/A/1/B", "9"},
    {"index past the end", kReply, "/A/A/2", std::nullopt},
    {"leading zero is no index", kReply, "/A/A/00", std::nullopt},
    {"negative is no index", kReply, "/A/A/-1", std::nullopt},
    {"past-the-end marker finds nothing", kReply, "/A/A/-", std::nullopt},
    {"key on an array", kReply, "/A/A/B", std::nullopt},
    {"segment 0 on an object is a key", kReply, "/0", R"("key zero")"},
    {"segment below a scalar", kReply, "/s/t", std::nullopt},
    {"missing key", kReply, "/A/Z", std::nullopt},
    {"segment on null", "null", "/A", std::nullopt},
    {"empty array", "[]", "/0", std::nullopt},
    {"pointer without leading slash", kReply, "A", std::nullopt},
    {"empty key", R"({"":1})", "/", "1"},
};

TEST(FindAt, FindsPartsByPointerWithoutThrowing) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        json document = json::parse(c.document);
        const json* found = find_at(document, c.pointer);
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->dump(), *c.found);
        }
    }
}

}  // namespace
}  // namespace sdk_core::records
