// elapsed.hpp
//
// The text of an elapsed time in timing records: "1.5s", "15.2ms", "830µs", "2s", "75ns".
// The unit is the largest of s, ms, µs and ns of which at least one whole unit has passed;
// the number is the whole count, then, when the rest is not zero, a point and the rest's
// digits without trailing zeros. Nothing is rounded.
//
// Thread safety: pure function.
#pragma once

#include <chrono>
#include <string>

namespace sdk_core {

// A negative duration is written as "0ns".
std::string elapsed_text(std::chrono::nanoseconds elapsed);

}  // namespace sdk_core
