#include "core/redact.hpp"

#include <vector>

namespace sdk_core {

namespace {

// Every marker that turns masking on ends in this text: "AthMFAAUTHN", "AthPWDAUTHN", "XPSAUTHN".
constexpr std::string_view kCommonMarker = "AUTHN";

constexpr std::string_view kKeyFunctionCode = "_oprn";
constexpr std::string_view kKeyPassword = "auin";
constexpr std::string_view kKeyAuthBlock = "XPSAUTHN";
constexpr std::string_view kKeyToken = "auth";
constexpr std::string_view kLoginCertificate = "AthMFAAUTHN";
constexpr std::string_view kLoginDma = "AthPWDAUTHN";

struct Container {
    bool is_object = false;
    bool expects_key = false;  // an object between "{" or "," and the next key
    std::string_view key;      // an object's current member key, as written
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

}  // namespace

bool may_hold_secret(std::string_view frame_text) noexcept {
    return frame_text.find(kCommonMarker) != std::string_view::npos;
}

std::string redact_secrets(std::string_view frame_text) {
    if (!may_hold_secret(frame_text)) return std::string(frame_text);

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
                stack.back().key = {};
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
            stack.back().key = content;
            i = end;
            continue;
        }

        bool mask = false;
        if (stack.size() == 1 && stack[0].is_object) {
            if (stack[0].key == kKeyFunctionCode && (content == kLoginCertificate || content == kLoginDma)) {
                is_login_request = true;
            }
            // The second certificate step carries the certificate's signature of the personal ID
            // under "auth": it never changes for one certificate and ID, so it replays like a
            // password and is masked too.
            mask = is_login_request && (stack[0].key == kKeyPassword || stack[0].key == kKeyToken);
        } else if (stack.size() == 2 && stack[0].is_object && stack[1].is_object) {
            mask = stack[0].key == kKeyAuthBlock && stack[1].key == kKeyToken;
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

}  // namespace sdk_core
