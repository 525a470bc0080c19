// number_format.hpp
//
// The one place where doubles become text: shortest digits that read back as the same double.
//
// Thread safety: pure functions.
#pragma once

#include <string>

namespace sdk_core {

// Plain positional notation, never an exponent, no fraction part for an integral value:
// 6460.0 -> "6460", 12.5 -> "12.5", -0.0 -> "-0", 1e-7 -> "0.0000001", 1e21 -> "1" and 21 zeros.
std::string format_plain(double value);

// Always with a fraction part (12.0, 12.5); exponent form with a lower-case e and no "+" when the
// magnitude is 1e16 or more, or below 1e-4 and not zero (1e16, 1.5e-5).
std::string format_with_fraction(double value);

}  // namespace sdk_core
