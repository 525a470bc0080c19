// secret_text.hpp
//
// A text that must never reach a log, such as a login password. Request records hold secrets in
// this type so that their text forms, which the method call writes into its log records, show
// the mask (kSecretMask) instead; the request body still sends the text itself.
//
// Thread safety: a value.
#pragma once

#include <string>
#include <string_view>

#include "core/redact.hpp"

namespace sdk_core {

struct SecretText {
    std::string value;

    bool operator==(const SecretText&) const = default;
};

}  // namespace sdk_core
