/*
 * Tests Error holding a local kind, the message kind's plain and quoted texts, Result propagation
 * through ASSIGN_OR_RETURN, and quoted_debug escaping.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include "core/result.hpp"
#include "core/text_escape.hpp"

namespace sdk_core {
namespace {

struct OtherKind {
    int code;
};
// Error's text() and debug() for this kind come from these two free functions, as the first test
// shows.
std::string display_text(const OtherKind& e) { return "other " + std::to_string(e.code); }
std::string debug_text(const OtherKind& e) { return "OtherKind(" + std::to_string(e.code) + ")"; }

TEST(Error, HoldsItsKindAndTexts) {
    Error e = Error::from(OtherKind{7});
    EXPECT_EQ(e.text(), "other 7");
    EXPECT_EQ(e.debug(), "OtherKind(7)");
    ASSERT_TRUE(e.holds<OtherKind>());
    EXPECT_EQ(e.get<OtherKind>()->code, 7);
    // Asking for a kind it does not hold gives false and a null pointer.
    EXPECT_FALSE(e.holds<MessageError>());
    EXPECT_EQ(e.get<MessageError>(), nullptr);
}

TEST(Error, MessageShowsItsTextAndQuotesItInDebug) {
    Error e = Error::message("a \"b\"\n");
    EXPECT_EQ(e.text(), "a \"b\"\n");
    EXPECT_EQ(e.debug(), R"("a \"b\"\n")");
}

Result<int> half(int v) {
    if (v % 2) return fail(Error::message("odd"));
    return v / 2;
}

Result<int> quarter(int v) {
    ASSIGN_OR_RETURN(int h, half(v));
    ASSIGN_OR_RETURN(int q, half(h));
    return q;
}

TEST(Result, PropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    // quarter(6): half(6) is 3, half(3) fails with "odd", and the second ASSIGN_OR_RETURN returns
    // that error.
    EXPECT_EQ(quarter(6).error().text(), "odd");
}

TEST(TextEscape, EscapesControlsAndKeepsOtherText) {
    EXPECT_EQ(quoted_debug("t\tr\r\\0\x01中文"), "\"t\\tr\\r\\\\0\\u{1}中文\"");
    // The explicit length keeps the NUL byte, which a C string would end at.
    EXPECT_EQ(quoted_debug(std::string_view("\0", 1)), "\"\\0\"");
}

}  // namespace
}  // namespace sdk_core
