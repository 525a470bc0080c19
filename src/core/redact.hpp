// redact.hpp
//
// Masks secrets in gateway frames before they are logged. The frame that travels is never
// changed: only the copy handed to a log record is.
//
// A frame is one or more JSON values back to back (header object, then body). Masked:
// - the string under "auin" in the body of a login request, that is a frame whose header
//   "_oprn" is "AthMFAAUTHN" or "AthPWDAUTHN" (the login password), and the string under "auth"
//   of such a body (the second certificate step's signature of the personal ID, which replays);
// - the string at "/XPSAUTHN/auth" of a body (the token that buys a market-data API key).
// Each masked string keeps its quotation marks and its characters become kSecretMask.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core {

inline constexpr std::string_view kSecretMask = "***";

// Cheap test (one substring search) that is false for every text redact_secrets leaves unchanged
// because it holds no login function code and no "XPSAUTHN" block.
bool may_hold_secret(std::string_view frame_text) noexcept;

// frame_text with the secrets above masked; the rest of the text, spacing included, is kept
// byte for byte. Text that is not valid JSON is scanned as far as it goes.
std::string redact_secrets(std::string_view frame_text);

}  // namespace sdk_core
