// text_escape.hpp
//
// The quoted, escaped form of a text used by record text forms, decoding-error descriptions and
// debug texts: a double quote and a backslash get a backslash before them; tab, line feed,
// carriage return and NUL read \t, \n, \r and \0; characters that are not printable (controls,
// format characters, separators other than the blank, unassigned and private-use code points)
// and combining marks read \u{...} with the code point in lower-case hexadecimal; everything
// else, Chinese text included, is written unchanged. A single quote is not escaped. A byte
// sequence that is not UTF-8 is written as U+FFFD, one per offending byte.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core {

// Appends the escaped text (without quotation marks) to out.
void append_escaped(std::string& out, std::string_view text);

// The text between double quotation marks, escaped.
std::string quoted_debug(std::string_view text);

// Whether the code point is written as \u{...} (not printable, or a combining mark).
bool is_escaped_code_point(char32_t cp);

}  // namespace sdk_core
