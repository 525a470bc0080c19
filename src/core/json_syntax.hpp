// json_syntax.hpp
//
// A strict syntax check of a JSON document, with the reader's own failure texts: a message and
// the position where reading stopped, "<message> at line <l> column <c>" ("EOF while parsing a
// value at line 1 column 0" for an empty text, "trailing characters at line 1 column 3" ...).
//
// Positions: lines count from 1; the column is the number of bytes of that line before the
// position (so 0 at the start of a line, and 1 for a failure on the first byte of a line). A
// failure on a byte that was looked at but not taken reports the column after it; a failure at
// the end of the text reports the column of the end. Numbers are checked for range as binary64
// values, rounded to nearest as the reader rounds them ("number out of range" for 1e400),
// nesting of arrays and objects is limited to kMaxJsonNesting levels ("recursion limit
// exceeded"), and strings must hold no control characters and only valid escapes with paired
// surrogates.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sdk_core {

// How deeply arrays and objects may nest in a frame: the frame reader reads this many levels and
// refuses more (copying and printing a value recurse once per level), and the checks here accept
// exactly as many.
inline constexpr std::size_t kMaxJsonNesting = 128;

struct JsonSyntaxError {
    enum class Kind {
        EofWhileParsingList,
        EofWhileParsingObject,
        EofWhileParsingString,
        EofWhileParsingValue,
        ExpectedColon,
        ExpectedListCommaOrEnd,
        ExpectedObjectCommaOrEnd,
        ExpectedSomeIdent,
        ExpectedSomeValue,
        InvalidEscape,
        InvalidNumber,
        NumberOutOfRange,
        ControlCharacterWhileParsingString,
        KeyMustBeAString,
        LoneLeadingSurrogateInHexEscape,
        TrailingComma,
        TrailingCharacters,
        UnexpectedEndOfHexEscape,
        RecursionLimitExceeded,
    };
    Kind kind;
    std::size_t line;
    std::size_t column;

    bool operator==(const JsonSyntaxError&) const = default;
};
// The message of a kind, without the position ("EOF while parsing a value").
std::string_view message(JsonSyntaxError::Kind kind) noexcept;
// "<message> at line <line> column <column>".
std::string display_text(const JsonSyntaxError& e);
std::string debug_text(const JsonSyntaxError& e);

// Succeeds when `text` holds exactly one JSON value, with only white space (blank, tab, line
// feed, carriage return) around it.
[[nodiscard]] Result<void, JsonSyntaxError> check_json_document(std::string_view text);

// Succeeds when one JSON value starts at `text[pos]` after optional white space, and gives the
// index just past it; nothing after the value is looked at. Positions in a failure count from the
// start of `text`.
[[nodiscard]] Result<std::size_t, JsonSyntaxError> check_json_value(std::string_view text, std::size_t pos);

// Succeeds when `text` holds one or more JSON values back to back (a frame: header, then body),
// with only white space between and around them.
[[nodiscard]] Result<void, JsonSyntaxError> check_json_values(std::string_view text);

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace sdk_core
