// user_def.cpp
#include "sdk/user_def.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace sdk_core {

// Text within kUserDefMaxBytes is left alone and nothing is returned. Longer text is cut in place
// to a UTF-8 prefix, and the whole original text is returned.
std::optional<std::string> fit_user_def(std::optional<std::string>& user_def) {
    if (!user_def || user_def->size() <= kUserDefMaxBytes) return std::nullopt;
    std::string whole = std::move(*user_def);
    user_def = std::string(utf8_prefix(whole, kUserDefMaxBytes));
    return whole;
}

}  // namespace sdk_core
