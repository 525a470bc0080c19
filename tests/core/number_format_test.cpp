/*
 * Tests the two double formatters with fixed input and output pairs: format_plain writes only
 * positional digits, while format_with_fraction keeps a fractional part on integers and uses
 * exponent form from 1e16 up and below 1e-4.
 */
#include "core/number_format.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

TEST(NumberFormat, PlainNeverUsesAnExponent) {
    struct Case { double in; const char* out; };
    // Digits beyond those that identify the double are written as zeros, so 12345678901234567890.0
    // ends in 000; negative zero keeps its sign.
    const Case cases[] = {
        {6460.0, "6460"}, {12.5, "12.5"}, {0.1, "0.1"}, {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"}, {-3.25, "-3.25"}, {0.0, "0"}, {-0.0, "-0"},
        {12345678901234567890.0, "12345678901234567000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_plain(c.in), c.out) << c.in;
}

TEST(NumberFormat, WithFractionSwitchesToExponentAtTheBounds) {
    struct Case { double in; const char* out; };
    // 9999999999999998.0 is the largest case kept positional. Exponents carry no plus sign or
    // padding, as in 1e16 and 1.5e-5.
    const Case cases[] = {
        {12.0, "12.0"}, {12.5, "12.5"}, {0.0, "0.0"}, {1e16, "1e16"}, {9999999999999998.0, "9999999999999998.0"},
        {1.5e-5, "1.5e-5"}, {1e-4, "0.0001"}, {-2.5e20, "-2.5e20"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_with_fraction(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace sdk_core
