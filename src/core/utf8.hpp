// utf8.hpp
//
// Turning bytes that should be UTF-8 into valid UTF-8 text.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core {

// The bytes as UTF-8 text, each maximal invalid subsequence (an invalid lead byte, or a
// truncated or broken multi-byte sequence) replaced by one U+FFFD; valid input is unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace sdk_core
