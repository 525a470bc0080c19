// user_def.hpp
//
// The user-defined text of an order ("clor") fits a field of 10 bytes at the gateway. A longer
// text is cut at the last whole UTF-8 character within those 10 bytes, so the text sent is never
// longer than the field and never carries a split character; the caller tells the user with the
// UserDefTooLong event, which carries the whole text.
//
// Thread safety: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sdk_core {

inline constexpr std::size_t kUserDefMaxBytes = 10;

// Cuts `user_def` when it is longer than kUserDefMaxBytes and returns the whole text it held;
// returns nothing and leaves it unchanged when it is absent or fits.
[[nodiscard]] std::optional<std::string> fit_user_def(std::optional<std::string>& user_def);

}  // namespace sdk_core
