// json.hpp
//
// JSON values of the SDK and the decoding error every reader reports.
//
// `json` is nlohmann's value with std::map objects: keys are unique (the last duplicate of a
// parsed text wins) and iterate and print in ascending byte order. nlohmann converts numbers
// silently (get<int64_t>() turns 18446744073709551615 into -1 and 5.0 into 5), so every kind
// and range check is ours.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace sdk_core {

using json = nlohmann::json;

// A decoding failure; `text` is what the user reads (inside ResponseParseError, for example).
struct DecodeError {
    std::string text;

    // "missing field `key`"
    static DecodeError missing_field(std::string_view key);
    // "invalid type: <description of got>, expected <expected>"
    static DecodeError invalid_type(const json& got, std::string_view expected);
    // "invalid value: <description of got>, expected <expected>"
    static DecodeError invalid_value(const json& got, std::string_view expected);
    // "invalid length <n>, expected <expected>"
    static DecodeError invalid_length(std::size_t n, std::string_view expected);
};
std::string display_text(const DecodeError& e);
std::string debug_text(const DecodeError& e);

template <class T>
using DecodeResult = Result<T, DecodeError>;

// How a failure text describes a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"x\"" (escaped as in the text form), "sequence", "map".
// A double inside "floating point `...`" is written with its shortest round-trip digits, always
// with a fraction or an exponent: positional from 1e-5 up to below 1e16 (5.0, 0.000015),
// exponent form outside (1e16, 1.5e-7).
std::string describe_value(const json& value);

// The string held under `key` when `value` is an object that has one there; else nullptr.
const std::string* string_member(const json& value, std::string_view key);

// Expected-type descriptions of the scalar kinds.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectI64 = "i64";
inline constexpr std::string_view kExpectI32 = "i32";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectBool = "a boolean";

// Scalar readers with the shared failure texts.
DecodeResult<std::string> read_string(const json& value);
DecodeResult<std::int64_t> read_i64(const json& value);
DecodeResult<std::int32_t> read_i32(const json& value);
DecodeResult<double> read_f64(const json& value);
DecodeResult<bool> read_bool(const json& value);

}  // namespace sdk_core
