#include "core/redact.hpp"

#include <span>
#include <vector>

namespace sdk_core {

namespace {

// The only escape that can spell a letter of a key or a marker another way.
constexpr std::string_view kUnicodeEscape = "\\u";

bool is_one_of(std::string_view text, std::span<const std::string_view> texts) noexcept {
    for (const auto candidate : texts) {
        if (text == candidate) return true;
    }
    return false;
}

// Whether the text spells, as it stands, a marker without which nothing in it is masked.
bool spells_marker(std::string_view text, const SecretKeys& keys) noexcept {
    const auto spells = [text](std::string_view marker) {
        return !marker.empty() && text.find(marker) != std::string_view::npos;
    };
    for (const auto code : keys.login_function_codes) {
        if (spells(code)) return true;
    }
    for (const auto key : keys.frame_keys) {
        if (spells(key)) return true;
    }
    return spells(keys.token_block);
}

// ---- text ----------------------------------------------------------------------------------

struct Container {
    bool is_object = false;
    bool expects_key = false;  // an object between "{" or "," and the next key
    std::string key;           // an object's current member key, decoded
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

// A string's content as a JSON reader decodes it. Content with an escape that does not decode
// (or a cut-off string) is compared as it is written.
std::string decoded(std::string_view content) {
    if (content.find('\\') == std::string_view::npos) return std::string(content);
    std::string quoted;
    quoted.reserve(content.size() + 2);
    quoted += '"';
    quoted += content;
    quoted += '"';
    const json value = json::parse(quoted, nullptr, /*allow_exceptions=*/false);
    if (!value.is_string()) return std::string(content);
    return value.get<std::string>();
}

// The scan behind redact_secrets and redact_read_frame: every string value at a secret's place
// is masked.
std::string mask_in_text(std::string_view frame_text, const SecretKeys& keys) {
    std::string out;
    out.reserve(frame_text.size());
    std::size_t copied = 0;  // frame_text[0, copied) is in out already
    bool is_login_request = false;
    std::vector<Container> stack;

    for (std::size_t i = 0; i < frame_text.size();) {
        const char c = frame_text[i];
        switch (c) {
        case '{': stack.push_back({true, true, {}}); ++i; continue;
        case '[': stack.push_back({false, false, {}}); ++i; continue;
        case '}':
        case ']':
            if (!stack.empty()) stack.pop_back();
            ++i;
            continue;
        case ',':
            if (!stack.empty() && stack.back().is_object) {
                stack.back().expects_key = true;
                stack.back().key.clear();
            }
            ++i;
            continue;
        case ':':
            if (!stack.empty() && stack.back().is_object) stack.back().expects_key = false;
            ++i;
            continue;
        case '"': break;
        default: ++i; continue;
        }

        const StringSpan span = string_span(frame_text, i);
        const std::string_view content = frame_text.substr(i + 1, span.content_end - (i + 1));
        const std::size_t end = span.closed ? span.content_end + 1 : frame_text.size();
        if (!stack.empty() && stack.back().is_object && stack.back().expects_key) {
            stack.back().key = decoded(content);
            i = end;
            continue;
        }

        bool mask = false;
        if (stack.size() == 1 && stack[0].is_object) {
            const std::string& key = stack[0].key;
            if (key == keys.function_code_key && is_login_function_code(decoded(content), keys)) {
                is_login_request = true;
            }
            mask = (is_login_request && is_one_of(key, keys.login_keys)) || is_one_of(key, keys.frame_keys);
        } else if (stack.size() == 2 && stack[0].is_object && stack[1].is_object) {
            mask = stack[0].key == keys.token_block && stack[1].key == keys.token_key;
        }
        if (mask) {
            out.append(frame_text.substr(copied, i + 1 - copied));
            out.append(kSecretMask);
            // An unclosed string is masked to the end of the text.
            copied = span.content_end;
        }
        i = end;
    }
    out.append(frame_text.substr(copied));
    return out;
}

// ---- values --------------------------------------------------------------------------------

bool names_login(const json& value, const SecretKeys& keys) {
    const std::string* code = string_member(value, keys.function_code_key);
    return code && is_login_function_code(*code, keys);
}

const std::string* token(const json& body, const SecretKeys& keys) {
    if (!body.is_object()) return nullptr;
    const auto block = body.find(keys.token_block);
    if (block == body.end()) return nullptr;
    return string_member(*block, keys.token_key);
}

bool holds_any(const json& body, std::span<const std::string_view> keys) {
    for (const auto key : keys) {
        if (string_member(body, key)) return true;
    }
    return false;
}

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

bool may_hold_secret(std::string_view frame_text, const SecretKeys& keys) noexcept {
    return frame_text.find(kUnicodeEscape) != std::string_view::npos || spells_marker(frame_text, keys);
}

std::string redact_secrets(std::string_view frame_text, const SecretKeys& keys) {
    if (!may_hold_secret(frame_text, keys)) return std::string(frame_text);
    return mask_in_text(frame_text, keys);
}

std::string redact_read_frame(std::string_view frame_text, bool holds_secret, const SecretKeys& keys) {
    if (holds_secret || spells_marker(frame_text, keys)) return mask_in_text(frame_text, keys);
    return std::string(frame_text);
}

bool is_login_function_code(std::string_view function_code, const SecretKeys& keys) noexcept {
    return is_one_of(function_code, keys.login_function_codes);
}

bool is_login_frame(const json& header, const json& body, const SecretKeys& keys) {
    return names_login(header, keys) || names_login(body, keys);
}

bool holds_secret(const json& body, bool login_frame, const SecretKeys& keys) {
    if (token(body, keys) || holds_any(body, keys.frame_keys)) return true;
    return login_frame && holds_any(body, keys.login_keys);
}

json mask_secrets(json body, bool login_frame, const SecretKeys& keys) {
    if (!body.is_object()) return body;
    const auto mask = [](json& object, std::string_view key) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string()) *it = std::string(kSecretMask);
    };
    if (const auto block = body.find(keys.token_block); block != body.end() && block->is_object()) {
        mask(*block, keys.token_key);
    }
    for (const auto key : keys.frame_keys) mask(body, key);
    if (login_frame) {
        for (const auto key : keys.login_keys) mask(body, key);
    }
    return body;
}

std::string compact_log_text(const json& body, bool login_frame, const SecretKeys& keys) {
    return show_masked(body, login_frame, keys, [](const json& value) { return compact(value); });
}

std::string outgoing_frame_log_text(std::string_view frame, std::size_t header_size, const json& body,
                                    std::string_view function_code, const SecretKeys& keys) {
    const bool login = is_login_function_code(function_code, keys);
    if (!holds_secret(body, login, keys)) return std::string(frame);
    std::string out(frame.substr(0, header_size));
    out += compact(mask_secrets(body, login, keys));
    return out;
}

}  // namespace sdk_core
