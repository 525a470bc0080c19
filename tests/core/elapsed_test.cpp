/*
 * Checks that elapsed_text picks the largest unit the value reaches, writes the fraction to its
 * last nonzero digit without trailing zeros, never goes above seconds, and shows negative
 * durations as "0ns".
 */
#include "core/elapsed.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

using namespace std::chrono_literals;

TEST(ElapsedText, PicksTheLargestWholeUnitAndKeepsEveryDigit) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::string_view text;
    };
    const Case cases[] = {
        {1500ms, "1.5s"},
        {15200us, "15.2ms"},
        {830us, "830\u00b5s"},
        {2s, "2s"},
        {0ns, "0ns"},
        {999ns, "999ns"},
        {1us, "1\u00b5s"},
        {1001ns, "1.001\u00b5s"},
        {1000ms, "1s"},
        {1s + 1ns, "1.000000001s"},
        {1ms + 10ns, "1.00001ms"},
        {3723s + 450ms, "3723.45s"},
        {-5ns, "0ns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(elapsed_text(c.elapsed), c.text);
    }
}

}  // namespace
}  // namespace sdk_core
