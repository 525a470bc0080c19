// utf8.hpp
//
// Turning bytes that should be UTF-8 into valid UTF-8 text, and cutting UTF-8 text to a byte
// limit without splitting a character.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdk_core {

// The bytes as UTF-8 text, each maximal invalid subsequence (an invalid lead byte, or a
// truncated or broken multi-byte sequence) replaced by one U+FFFD; valid input is unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The longest prefix of `text` that is at most `max_bytes` long and does not end inside a
// multi-byte character: a character the limit would split is left out whole. The text itself
// when it fits.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

}  // namespace sdk_core
