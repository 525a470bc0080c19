/*
 * Formats a duration by walking kUnits from the largest unit down and using the first one that
 * fits at least once, falling back to nanoseconds.
 */
#include "core/elapsed.hpp"

#include <fmt/format.h>

namespace sdk_core {

namespace {

struct Unit {
    long long nanoseconds;  // size of one unit
    int fraction_digits;    // digits of the part below one unit
    const char* name;
};

constexpr Unit kUnits[] = {
    {1'000'000'000, 9, "s"},
    {1'000'000, 6, "ms"},
    {1'000, 3, "\u00b5s"},
};

}  // namespace

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
    const long long ns = elapsed.count() < 0 ? 0 : elapsed.count();
    for (const Unit& unit : kUnits) {
        if (ns < unit.nanoseconds) continue;
        const long long whole = ns / unit.nanoseconds;
        const long long rest = ns % unit.nanoseconds;
        if (rest == 0) return fmt::format("{}{}", whole, unit.name);
        // The rest is zero-padded to the unit's digits, then trailing zeros are cut: 1'500'000 ns
        // in ms gives whole 1 and rest 500000, so "500000", then "5", then "1.5ms".
        std::string digits = fmt::format("{:0{}}", rest, unit.fraction_digits);
        digits.erase(digits.find_last_not_of('0') + 1);
        return fmt::format("{}.{}{}", whole, digits, unit.name);
    }
    return fmt::format("{}ns", ns);
}

}  // namespace sdk_core
