// base64.hpp
//
// Padded Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/", "=" padding), as the
// program log writes its lines and as request signatures travel.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdk_core::base64 {

// The padded encoding of the bytes of data.
std::string encode(std::string_view data);

// Appends the padded encoding of data to out.
void append_encoded(std::string& out, std::string_view data);

// The bytes of a padded encoding; nullopt when text is not one (a length that is not a
// multiple of four, a character outside the alphabet, misplaced padding or non-zero spare bits).
[[nodiscard]] std::optional<std::string> decode(std::string_view text);

}  // namespace sdk_core::base64
