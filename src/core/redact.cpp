#include "core/redact.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/json_reader.hpp"
#include "core/json_syntax.hpp"

namespace sdk_core {

namespace {

bool is_secret_key(std::string_view key, const SecretKeys& keys) noexcept {
    for (const auto secret : keys.keys) {
        if (key == secret) return true;
    }
    return false;
}

// The escape that must be absent for a text to spell no secret key but plainly: "\u" spells any
// character, the short escapes only the quotation mark, the reverse solidus, the solidus and the
// control characters, so with a key holding one of those any escape counts.
std::string_view escape_marker(const SecretKeys& keys) noexcept {
    for (const auto key : keys.keys) {
        for (const char c : key) {
            if (c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) return "\\";
        }
    }
    return "\\u";
}

// ---- text ----------------------------------------------------------------------------------

// One open object or array of the scanned text.
struct Level {
    bool is_object = false;
    bool expects_key = false;  // an object between "{" or "," and its member's key
};

// The index of the closing quotation mark of the string opening at text[open] (the text is JSON).
std::size_t string_end(std::string_view text, std::size_t open) noexcept {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return text.size();
}

// Whether the text is what a frame is: JSON values back to back, a lone surrogate escape read as
// the frame reader reads it (U+FFFD).
bool is_json_values(std::string_view text) {
    return check_json_values(replace_lone_surrogate_escapes(text)).has_value();
}

// Whether a key, its content as written, is a secret key once decoded as the frame reader
// decodes it (a lone surrogate escape read as U+FFFD).
bool is_secret_key_text(std::string_view content, const SecretKeys& keys) {
    if (content.find('\\') == std::string_view::npos) return is_secret_key(content, keys);
    std::string quoted;
    quoted.reserve(content.size() + 2);
    quoted += '"';
    quoted += content;
    quoted += '"';
    const json value = json::parse(replace_lone_surrogate_escapes(quoted), nullptr, /*allow_exceptions=*/false);
    return value.is_string() && is_secret_key(value.get_ref<const std::string&>(), keys);
}

// The mask of a frame that is JSON. The value of a secret key runs from its key to the next
// comma or closer of the level that holds the key; every string inside it is masked but the keys
// of objects nested in it, so the value reads as mask_secrets writes it. Linear in the text, with
// a list of its own for the open levels.
std::string mask_in_json(std::string_view frame_text, const SecretKeys& keys) {
    std::string out;
    out.reserve(frame_text.size());
    std::size_t copied = 0;  // frame_text[0, copied) is in out already
    std::vector<Level> open;
    // open.size() where the key of the secret value being scanned was read, or kOutside. (Not a
    // std::optional: g++ 12 reports its comparisons as maybe-uninitialized reads.)
    constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();
    std::size_t secret_level = kOutside;

    for (std::size_t i = 0; i < frame_text.size();) {
        switch (frame_text[i]) {
        case '{': open.push_back({.is_object = true, .expects_key = true}); ++i; continue;
        case '[': open.push_back({}); ++i; continue;
        case '}':
        case ']':
            if (secret_level == open.size()) secret_level = kOutside;
            open.pop_back();
            ++i;
            continue;
        case ',':
            if (secret_level == open.size()) secret_level = kOutside;
            if (open.back().is_object) open.back().expects_key = true;
            ++i;
            continue;
        case '"': break;
        default: ++i; continue;
        }

        const std::size_t end = string_end(frame_text, i);
        const bool is_key = !open.empty() && open.back().expects_key;
        if (is_key) open.back().expects_key = false;
        if (secret_level != kOutside) {
            if (!is_key) {
                out.append(frame_text.substr(copied, i + 1 - copied));
                out.append(kSecretMask);
                copied = end;  // the closing quotation mark
            }
        } else if (is_key && is_secret_key_text(frame_text.substr(i + 1, end - (i + 1)), keys)) {
            secret_level = open.size();
        }
        i = end + 1;
    }
    out.append(frame_text.substr(copied));
    return out;
}

// Where a secret may begin in a text that is not JSON: the first secret key named plainly, in
// any quoting or none, or the first word holding an escape that may spell one.
std::size_t first_secret_key(std::string_view text, const SecretKeys& keys) noexcept {
    std::size_t first = text.find(escape_marker(keys));
    if (first != std::string_view::npos) {
        constexpr std::string_view kWordEnds = "\"'{}[],: \t\r\n";
        const std::size_t word_end = first == 0 ? std::string_view::npos : text.find_last_of(kWordEnds, first - 1);
        first = word_end == std::string_view::npos ? 0 : word_end + 1;
    }
    for (const auto key : keys.keys) {
        first = std::min(first, text.find(key));
    }
    return first;
}

// A frame that is not JSON has no structure to go by: everything from its first secret key on
// is masked.
std::string mask_from_first_secret_key(std::string_view frame_text, const SecretKeys& keys) {
    const std::size_t first = first_secret_key(frame_text, keys);
    if (first == std::string_view::npos) return std::string(frame_text);
    std::string out(frame_text.substr(0, first));
    out.append(kSecretMask);
    return out;
}

// ---- values --------------------------------------------------------------------------------

// Calls on_secret(string) for each string inside the value of a secret key, at any depth of
// `value` (the keys of objects inside it are no strings of it), until one call returns true;
// whether one did. Walks with a list of its own, not by recursion, so that no depth of nesting
// can exhaust the stack.
template <class Json, class OnSecret>
bool find_secrets(Json& value, const SecretKeys& keys, OnSecret&& on_secret) {
    struct Pending {
        Json* value;
        bool is_secret;  // inside the value of a secret key
    };
    std::vector<Pending> pending{{&value, false}};
    const auto visit = [&](Json& child, bool is_secret) {
        if (child.is_structured()) pending.push_back({&child, is_secret});
        return is_secret && child.is_string() && on_secret(child);
    };
    while (!pending.empty()) {
        const auto [current, is_secret] = pending.back();
        pending.pop_back();
        if (current->is_object()) {
            for (auto member = current->begin(); member != current->end(); ++member) {
                if (visit(*member, is_secret || is_secret_key(member.key(), keys))) return true;
            }
        } else if (current->is_array()) {
            for (auto& element : *current) {
                if (visit(element, is_secret)) return true;
            }
        }
    }
    return false;
}

}  // namespace

bool may_hold_secret(std::string_view frame_text, const SecretKeys& keys) noexcept {
    if (frame_text.find(escape_marker(keys)) != std::string_view::npos) return true;
    for (const auto key : keys.keys) {
        if (frame_text.find(key) != std::string_view::npos) return true;
    }
    return false;
}

std::string redact_secrets(std::string_view frame_text, const SecretKeys& keys) {
    if (!may_hold_secret(frame_text, keys)) return std::string(frame_text);
    if (!is_json_values(frame_text)) return mask_from_first_secret_key(frame_text, keys);
    return mask_in_json(frame_text, keys);
}

bool holds_secret(const json& value, const SecretKeys& keys) {
    return find_secrets(value, keys, [](const json&) { return true; });
}

json mask_secrets(json value, const SecretKeys& keys) {
    find_secrets(value, keys, [](json& secret) {
        secret = std::string(kSecretMask);
        return false;
    });
    return value;
}

std::string compact_log_text(const json& body, const SecretKeys& keys) {
    return show_masked(body, keys,
                       [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); });
}

}  // namespace sdk_core
