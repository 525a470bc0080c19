#include "core/redact.hpp"

#include <limits>
#include <vector>

#include "core/json_reader.hpp"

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

struct StringSpan {
    std::size_t content_end;  // index of the closing quotation mark, or text.size()
    bool closed;
};

// Where the string opening at text[open] ends.
StringSpan string_span(std::string_view text, std::size_t open) noexcept {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return {i, true};
        }
    }
    return {text.size(), false};
}

// The text from `from` on, less the JSON whitespace that opens it.
std::string_view after_whitespace(std::string_view text, std::size_t from) noexcept {
    const std::size_t next = text.find_first_not_of(" \t\r\n", from);
    return next == std::string_view::npos ? std::string_view{} : text.substr(next);
}

// Whether what follows a string may follow a value: a comma, a closer or the end of the text.
bool may_follow_value(std::string_view rest) noexcept {
    return rest.empty() || rest.front() == ',' || rest.front() == '}' || rest.front() == ']';
}

// Whether a key, its content as written, is a secret key once decoded as the frame reader
// decodes it (a lone surrogate escape read as U+FFFD). A key whose escapes do not decode is
// compared as it is written.
bool is_secret_key_text(std::string_view content, const SecretKeys& keys) {
    if (content.find('\\') == std::string_view::npos) return is_secret_key(content, keys);
    std::string quoted;
    quoted.reserve(content.size() + 2);
    quoted += '"';
    quoted += content;
    quoted += '"';
    const json value = json::parse(replace_lone_surrogate_escapes(quoted), nullptr, /*allow_exceptions=*/false);
    if (!value.is_string()) return is_secret_key(content, keys);
    return is_secret_key(value.get_ref<const std::string&>(), keys);
}

// The scan behind redact_secrets. The value of a secret key runs from its key to the next comma
// or matching closer of the level that holds the key; every string inside it is masked but the
// keys of objects nested in it, so a well-formed value reads as mask_secrets writes it.
//
// Where the text is not JSON, every doubt is settled towards masking:
// - a closer that does not match the innermost open level (or with none open) is skipped, so a
//   stray closer never takes the scan out of a level, nor out of a secret value;
// - outside a secret value a string is a key unless it reads as a value, outside key position
//   and followed by a comma, a closer or the end: a key after a stray closer still has its colon
//   after it, a key without its colon is still in key position;
// - inside a secret value a string is kept only when it reads as a key both ways, in key
//   position and followed by a colon.
//
// Each byte is looked at a bounded number of times (the spacing after a string twice, a key
// written with escapes a few times more, to decode it), so the scan is linear in the text.
std::string mask_in_text(std::string_view frame_text, const SecretKeys& keys) {
    std::string out;
    out.reserve(frame_text.size());
    std::size_t copied = 0;  // frame_text[0, copied) is in out already
    std::vector<Level> open;
    // open.size() where the key of the secret value being scanned was read, or kOutside. (Not a
    // std::optional: g++ 12 reports its comparisons as maybe-uninitialized reads.)
    constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();
    std::size_t secret_level = kOutside;

    for (std::size_t i = 0; i < frame_text.size();) {
        const char c = frame_text[i];
        switch (c) {
        case '{': open.push_back({.is_object = true, .expects_key = true}); ++i; continue;
        case '[': open.push_back({}); ++i; continue;
        case '}':
        case ']':
            if (!open.empty() && open.back().is_object == (c == '}')) {
                if (secret_level == open.size()) secret_level = kOutside;
                open.pop_back();
            }
            ++i;
            continue;
        case ',':
            if (secret_level == open.size()) secret_level = kOutside;
            if (!open.empty() && open.back().is_object) open.back().expects_key = true;
            ++i;
            continue;
        case ':':
            if (!open.empty()) open.back().expects_key = false;
            ++i;
            continue;
        case '"': break;
        default: ++i; continue;
        }

        const StringSpan span = string_span(frame_text, i);
        const std::string_view content = frame_text.substr(i + 1, span.content_end - (i + 1));
        const std::size_t end = span.closed ? span.content_end + 1 : frame_text.size();
        const bool in_key_position = !open.empty() && open.back().is_object && open.back().expects_key;
        const std::string_view rest = after_whitespace(frame_text, end);
        if (!open.empty()) open.back().expects_key = false;
        if (secret_level != kOutside) {
            if (!(in_key_position && rest.starts_with(':'))) {
                out.append(frame_text.substr(copied, i + 1 - copied));
                out.append(kSecretMask);
                copied = span.content_end;  // the closing quotation mark, or the end of the text
            }
        } else if ((in_key_position || !may_follow_value(rest)) && is_secret_key_text(content, keys)) {
            secret_level = open.size();
        }
        i = end;
    }
    out.append(frame_text.substr(copied));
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
    return mask_in_text(frame_text, keys);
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
