// redact.hpp
//
// Masks secrets in gateway frames and bodies before they are logged. The frame that travels and
// the value that the SDK reads are never changed: only the copy handed to a log record is.
//
// What is secret is not decided here: the gateway declares it beside the requests that carry the
// secrets and hands it in as SecretKeys (gateway/secret_keys.hpp). A frame is one or more JSON
// values back to back (header object, then body). Secrets are found by their keys as a JSON
// reader decodes them, whatever escapes spell them ("au\u0074h" is "auth"). Masked:
// - in a login frame, one whose header or body names a login function code under the function
//   code key: the string under each login key at the top level;
// - in any frame: the string under each frame key at the top level, and the string under the
//   token key of the token block at the top level.
// In a frame's text each masked string keeps its quotation marks and its characters become
// kSecretMask; in a value the string becomes kSecretMask.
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

// What the functions below mask (see the file comment). The texts are the keys and codes as
// the frames spell them once decoded; the spans refer to arrays that outlive every call.
struct SecretKeys {
    std::string_view function_code_key;                      // the header key naming the call
    std::span<const std::string_view> login_function_codes;  // the calls whose frames are login frames
    std::span<const std::string_view> login_keys;            // masked in login frames
    std::span<const std::string_view> frame_keys;            // masked in every frame
    std::string_view token_block;  // in every frame, the string under token_key of the token_block
    std::string_view token_key;    // member is masked
};

// ---- frames as text ------------------------------------------------------------------------

// Cheap test (substring searches) that is false for every text redact_secrets leaves unchanged:
// it spells none of the markers plainly (a login function code, a frame key, the token block)
// and holds no "\u" escape that could spell one.
bool may_hold_secret(std::string_view frame_text, const SecretKeys& keys) noexcept;

// frame_text with the secrets above masked; the rest of the text, spacing included, is kept
// byte for byte. Text that is not valid JSON is scanned as far as it goes. For a text that was
// not, or could not be, read as JSON.
std::string redact_secrets(std::string_view frame_text, const SecretKeys& keys);

// The text of a frame that was read, as redact_secrets masks it. `holds_secret` is what
// holds_secret said of its header or its body: an ordinary frame is copied without a scan, unless its
// text spells a marker plainly (a repeated key can hide a secret from the values).
std::string redact_read_frame(std::string_view frame_text, bool holds_secret, const SecretKeys& keys);

// ---- frames as values ----------------------------------------------------------------------

// Whether a frame with this function code (its header's function code) is a login frame.
bool is_login_function_code(std::string_view function_code, const SecretKeys& keys) noexcept;
// Whether the header or the body of a read frame names a login function code.
bool is_login_frame(const json& header, const json& body, const SecretKeys& keys);

// Whether `body` holds a secret where the rules above put one.
bool holds_secret(const json& body, bool login_frame, const SecretKeys& keys);

// `body` with its secrets masked.
json mask_secrets(json body, bool login_frame, const SecretKeys& keys);

// show(body), or show(a masked copy) when body holds a secret: how a log record writes a body.
template <class Show>
auto show_masked(const json& body, bool login_frame, const SecretKeys& keys, Show&& show) {
    if (holds_secret(body, login_frame, keys)) {
        return std::forward<Show>(show)(mask_secrets(body, login_frame, keys));
    }
    return std::forward<Show>(show)(body);
}

// The body's compact JSON text (keys in ascending byte order, no whitespace) with its secrets
// masked: how log records write a body.
std::string compact_log_text(const json& body, bool login_frame, const SecretKeys& keys);

// An outgoing frame as log records write it: `frame` is the header text (its first header_size
// bytes) followed by the compact text of `body`; when body holds a secret the masked body is
// written after the header instead.
std::string outgoing_frame_log_text(std::string_view frame, std::size_t header_size, const json& body,
                                    std::string_view function_code, const SecretKeys& keys);

}  // namespace sdk_core
