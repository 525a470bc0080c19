// redact.hpp
//
// Masks secrets in gateway frames and bodies before they are logged. The frame that travels and
// the value that the SDK reads are never changed: only the copy handed to a log record is.
//
// What is secret is not decided here: the gateway declares its secret keys beside the requests
// that carry the secrets and hands them in as SecretKeys (gateway/secret_keys.hpp). One rule
// holds for every frame, sent or received, whatever its header says: every string inside the
// value of a member whose key is secret is masked, wherever the member sits (in objects nested in
// objects or in arrays) and whatever the value's shape (the string itself, the elements of an
// array, the member values of an object, at any depth). The keys of objects inside a secret value
// are kept, and so are numbers, booleans and null. Keys count as a JSON reader decodes them,
// whatever escapes spell them ("au\u0069n" is "auin").
//
// A frame is one or more JSON values back to back (header object, then body). Every log record
// that shows a frame or a body takes its text from the functions below: a frame's text from
// redact_secrets, where each masked string keeps its quotation marks and its characters become
// kSecretMask; a value from show_masked (or compact_log_text), where the string becomes
// kSecretMask.
//
// Thread safety: pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace sdk_core {

inline constexpr std::string_view kSecretMask = "***";

// The keys whose string values are masked, as the frames spell them once decoded; the span
// refers to an array that outlives every call.
struct SecretKeys {
    std::span<const std::string_view> keys;
};

// ---- frames as text ------------------------------------------------------------------------

// Cheap test (substring searches) that is false for every text redact_secrets leaves unchanged:
// it spells no secret key plainly and holds no escape that could spell one.
bool may_hold_secret(std::string_view frame_text, const SecretKeys& keys) noexcept;

// frame_text with its secrets masked; the rest of the text, spacing and escapes included, is
// kept byte for byte. Every occurrence of a repeated key is masked. A text that is not JSON
// values back to back (a frame that does not parse) has no structure to trust: everything from
// the first secret key it names on, in any quoting or none, or from the first word holding an
// escape that may spell one, becomes kSecretMask. A text that may_hold_secret passes is copied
// without a look; the rest is checked and scanned in time linear in the text.
std::string redact_secrets(std::string_view frame_text, const SecretKeys& keys);

// ---- frames as values ----------------------------------------------------------------------

// Whether `value` holds a string inside the value of a secret key, at any depth.
bool holds_secret(const json& value, const SecretKeys& keys);

// `value` with every string inside the value of a secret key, at any depth, replaced by
// kSecretMask; the keys of objects inside that value are kept.
json mask_secrets(json value, const SecretKeys& keys);

// show(value), or show(a masked copy) when value holds a secret: how a log record writes a value.
template <class Show>
auto show_masked(const json& value, const SecretKeys& keys, Show&& show) {
    if (holds_secret(value, keys)) return std::forward<Show>(show)(mask_secrets(value, keys));
    return std::forward<Show>(show)(value);
}

// The body's compact JSON text (keys in ascending byte order, no whitespace) with its secrets
// masked: how log records write a body.
std::string compact_log_text(const json& body, const SecretKeys& keys);

}  // namespace sdk_core
