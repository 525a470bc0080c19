// text_escape.hpp
//
// The quoted, escaped form of a text used by debug texts and record text forms:
// "a\"b\\c\n" style, other control characters as \u{hex}, everything else as it is.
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

}  // namespace sdk_core
