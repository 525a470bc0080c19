/*
 * Turns doubles into text from the shortest digits that read back as the same double. format_plain
 * lays those digits out positionally and never uses an exponent. format_with_fraction keeps the
 * fixed std::to_chars output, adds ".0" when there is no point, and switches to a trimmed exponent
 * form at its magnitude bounds. Both hand NaN and the infinities to non_finite first.
 */
#include "core/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace sdk_core {

namespace {

// Only reached for non-finite values, so any value that is not NaN is an infinity and its sign
// picks the text.
std::string non_finite(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string format_plain(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    if (value == 0) return std::signbit(value) ? "-0" : "0";  // -0.0 reads back only from "-0"
    // Shortest round-trip digits, then laid out positionally (fixed notation alone would print
    // every digit of a large double's exact value).
    std::array<char, 64> buf;
    // Scientific form always has exactly one digit before the point, so the exponent alone fixes
    // where the point goes; 12.5 arrives as "1.25e+01".
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    std::string text(buf.data(), end);
    bool negative = text[0] == '-';
    if (negative) text.erase(0, 1);
    auto e = text.find('e');
    int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (char ch : text.substr(0, e)) {
        if (ch != '.') digits += ch;
    }
    // value = 0.d1d2d3... * 10^(exponent + 1)
    long point = static_cast<long>(exponent) + 1;
    std::string out = negative ? "-" : "";
    auto count = static_cast<long>(digits.size());
    // Three layouts by point. 1e-7 gives exponent -7 and point -6, so "0.", six zeros, then "1".
    // 1e21 gives digits "1" and point 22, so 21 zeros follow. 12.5 gives "125" and point 2, so
    // "12.5".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::string format_with_fraction(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    double magnitude = std::fabs(value);
    std::array<char, 400> buf;
    if (magnitude >= 1e16 || (magnitude < 1e-4 && magnitude != 0)) {
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
        if (ec != std::errc()) return "0.0";
        std::string text(buf.data(), end);
        // "1.5e-05" -> "1.5e-5", "1e+16" -> "1e16"
        auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
        auto first = exponent.find_first_not_of('0');
        exponent = first == std::string::npos ? "0" : exponent.substr(first);
        return mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc()) return "0.0";
    std::string text(buf.data(), end);
    // Fixed output of an integral value has no point, so "12" becomes "12.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace sdk_core
