/*
 * Builds the decoding error texts and the scalar readers over nlohmann values. Each reader checks
 * the value's stored kind and range before converting, because nlohmann would convert silently.
 * Failures are reported as a DecodeError built by the factories here. Their invalid_type and
 * invalid_value texts describe the offending value through describe_value, which uses
 * describe_double for floating point values.
 */
#include "core/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/text_escape.hpp"

namespace sdk_core {

DecodeError DecodeError::missing_field(std::string_view key) {
    return {fmt::format("missing field `{}`", key)};
}
DecodeError DecodeError::invalid_type(const json& got, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", describe_value(got), expected)};
}
DecodeError DecodeError::invalid_value(const json& got, std::string_view expected) {
    return {fmt::format("invalid value: {}, expected {}", describe_value(got), expected)};
}
DecodeError DecodeError::invalid_length(std::size_t n, std::string_view expected) {
    return {fmt::format("invalid length {}, expected {}", n, expected)};
}
std::string display_text(const DecodeError& e) { return e.text; }
std::string debug_text(const DecodeError& e) { return quoted_debug(e.text); }

namespace {

// Shortest round-trip digits laid out as the JSON error descriptions show a double.
std::string describe_double(double value) {
    // NaN, infinities and zeros are written directly, keeping the sign of a negative zero.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    std::array<char, 64> buf;
    // Scientific form yields the shortest round-trip digits as d.ddde±XX, which are then split
    // into a digit string and a decimal exponent.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    if (ec != std::errc()) return "0.0";
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    std::string digits;
    for (char ch : text.substr(0, e)) {
        if (ch != '.') digits += ch;
    }
    // atoi reads the signed exponent after 'e', including a leading plus.
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    auto length = static_cast<int>(digits.size());
    // For 1.5e-07 the digits are "15" and the exponent -7, so point is -6 and the exponent branch
    // gives "1.5e-7". For 5e+00 point 1 equals length 1 and gives "5.0".
    int point = exponent + 1;  // digits d1d2... with the decimal point after `point` of them
    // Whole numbers up to 16 integer digits get the digits, padding zeros, then ".0": 1.2e3 has
    // digits "12" and point 4, giving "1200.0".
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

}  // namespace

// Looks up key only in objects and returns a pointer to the string stored inside value, not a
// copy.
const std::string* string_member(const json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

std::string describe_value(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", describe_double(value.get<double>()));
    case json::value_t::string: return "string " + quoted_debug(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "bytes";
    case json::value_t::discarded: return "discarded";
    }
    return "unknown";
}

DecodeResult<std::string> read_string(const json& value) {
    if (!value.is_string()) return fail(DecodeError::invalid_type(value, kExpectString));
    return value.get<std::string>();
}

DecodeResult<std::int64_t> read_i64(const json& value) {
    // Values stored as signed fit as they are. Unsigned ones are checked against the int64
    // maximum, so 9223372036854775808 gets invalid_value rather than wrapping.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(DecodeError::invalid_value(value, kExpectI64));
        return static_cast<std::int64_t>(u);
    }
    // Floats, even 5.0, are an invalid_type for i64.
    return fail(DecodeError::invalid_type(value, kExpectI64));
}

DecodeResult<std::int32_t> read_i32(const json& value) {
    if (!value.is_number_integer()) return fail(DecodeError::invalid_type(value, kExpectI32));
    // Unsigned-stored values can only overflow at the top, while signed ones are checked at both
    // ends. So 3000000000 and -3000000000 both fail with invalid_value.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return fail(DecodeError::invalid_value(value, kExpectI32));
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return fail(DecodeError::invalid_value(value, kExpectI32));
    return static_cast<std::int32_t>(v);
}

DecodeResult<double> read_f64(const json& value) {
    if (value.is_number_float()) return value.get<double>();
    // Integers are widened to double; above 2^53 the cast may round to the nearest representable
    // value.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return fail(DecodeError::invalid_type(value, kExpectF64));
}

DecodeResult<bool> read_bool(const json& value) {
    if (!value.is_boolean()) return fail(DecodeError::invalid_type(value, kExpectBool));
    return value.get<bool>();
}

}  // namespace sdk_core
