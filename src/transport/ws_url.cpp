/*
 * Parses and takes apart the URI references the WebSocket client connects to or is redirected to.
 * `parse_ws_url` first checks the length and every character, drops the fragment, then splits off
 * the scheme and the authority, validates the authority with `split_authority` and the port range,
 * and stores the parts as written. The `WsUrl` accessors split the stored authority again on each
 * call rather than keeping the host and port, so they can only see what parsing already accepted.
 * Every parse failure is an HttpFormat error with a short reason.
 */
#include "transport/ws_url.hpp"

#include <charconv>

namespace sdk_core::transport {
namespace {

// Longer input fails with "uri too long" before any character is looked at.
constexpr std::size_t kMaxUriLength = 65534;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Printable ASCII that may stand in a URI as written by clients and servers.
bool is_uri_char(char c) {
    // Bytes up to space and from DEL up are refused; with a signed char every byte above 127 is
    // negative and fails the first test, so non-ASCII text is refused either way.
    if (c <= 0x20 || c >= 0x7F) return false;
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

// A letter first, then letters, digits, '+', '-' or '.': "wss" and "ws+x" pass, "1ws" and an empty
// scheme fail.
bool is_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s.front())) return false;
    for (char c : s) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

struct AuthorityParts {
    std::string_view host;  // without brackets
    std::optional<std::string_view> port;
    bool ipv6 = false;
};

// Splits an authority (user information already dropped) into host and port.
std::optional<AuthorityParts> split_authority(std::string_view hp) {
    AuthorityParts parts;
    std::string_view rest;
    // "[::1]:443" gives host "::1", ipv6 set and rest ":443"; anything after ']' that is not ':'
    // makes the authority invalid.
    if (!hp.empty() && hp.front() == '[') {
        const auto close = hp.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        parts.host = hp.substr(1, close - 1);
        parts.ipv6 = true;
        rest = hp.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        const auto colon = hp.find(':');
        // Without brackets the first colon ends the host, so "a:b:c" gives host "a" and port
        // "b:c", which the port check later refuses.
        parts.host = hp.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : hp.substr(colon);
        if (parts.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    // A trailing ':' leaves an empty port, which `port()` and the parse both treat as no port.
    if (!rest.empty()) parts.port = rest.substr(1);
    return parts;
}

std::string_view without_user_info(std::string_view authority) {
    // Only the first '@' counts here; parsing refuses an authority with more than one.
    const auto at = authority.find('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

}  // namespace

std::optional<std::string> WsUrl::host_and_port() const {
    if (!authority) return std::nullopt;
    return std::string(without_user_info(*authority));
}

std::optional<std::string> WsUrl::host() const {
    if (!authority) return std::nullopt;
    auto parts = split_authority(without_user_info(*authority));
    if (!parts) return std::nullopt;
    return std::string(parts->host);
}

std::optional<std::uint16_t> WsUrl::port() const {
    if (!authority) return std::nullopt;
    auto parts = split_authority(without_user_info(*authority));
    if (!parts || !parts->port || parts->port->empty()) return std::nullopt;
    std::uint16_t value = 0;
    // Parsing into uint16 makes from_chars report an error above 65535, and the end check refuses
    // trailing characters such as "80x".
    auto [end, ec] = std::from_chars(parts->port->data(), parts->port->data() + parts->port->size(), value);
    if (ec != std::errc{} || end != parts->port->data() + parts->port->size()) return std::nullopt;
    return value;
}

bool WsUrl::host_is_ipv6_literal() const {
    if (!authority) return false;
    auto parts = split_authority(without_user_info(*authority));
    return parts && parts->ipv6;
}

std::string WsUrl::text() const {
    std::string out;
    // An origin form has neither scheme nor authority, so its text is the path alone; an
    // authority-only form gives "host:port" without "://".
    if (!scheme.empty()) out += scheme + "://";
    if (authority) out += *authority;
    out += path_and_query;
    return out;
}

Result<WsUrl, WebSocketError> parse_ws_url(std::string_view text) {
    if (text.empty()) return fail(WebSocketError::http_format("empty string"));
    if (text.size() > kMaxUriLength) return fail(WebSocketError::http_format("uri too long"));
    for (char c : text) {
        if (!is_uri_char(c)) return fail(WebSocketError::http_format("invalid uri character"));
    }
    // '#' passes the character check, so the fragment is cut only afterwards and never reaches the
    // path.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);

    WsUrl url;
    std::string_view rest = text;
    // A leading '/' is the origin form: no scheme, no authority, the whole text becomes the path
    // and query.
    if (rest.front() != '/') {
        const auto sep = rest.find("://");
        if (sep != std::string_view::npos) {
            if (!is_scheme(rest.substr(0, sep))) return fail(WebSocketError::http_format("invalid scheme"));
            url.scheme = std::string(rest.substr(0, sep));
            rest = rest.substr(sep + 3);
        } else if (rest.find_first_of("/?") != std::string_view::npos) {
            return fail(WebSocketError::http_format("invalid format"));
        }
        const auto end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (authority.empty()) return fail(WebSocketError::http_format("invalid format"));
        // Two '@' make find and rfind differ: "a@b@host" fails.
        if (authority.find('@') != authority.rfind('@')) {
            return fail(WebSocketError::http_format("invalid authority"));
        }
        auto parts = split_authority(without_user_info(authority));
        if (!parts) return fail(WebSocketError::http_format("invalid authority"));
        if (parts->port && !parts->port->empty()) {
            unsigned long value = 0;
            const auto& p = *parts->port;
            // Read into unsigned long so values above 65535 reach the explicit comparison: "443"
            // passes, "65536" and "4x3" fail.
            auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
            if (ec != std::errc{} || ptr != p.data() + p.size() || value > 65535) {
                return fail(WebSocketError::http_format("invalid port number"));
            }
        }
        url.authority = std::string(authority);
        if (url.scheme.empty() && !rest.empty()) return fail(WebSocketError::http_format("invalid format"));
    }
    url.path_and_query = std::string(rest);
    if (url.path_and_query.empty() || url.path_and_query.front() == '?') {
        if (url.authority && !url.scheme.empty()) url.path_and_query = "/" + std::string(rest);
    }
    return url;
}

}  // namespace sdk_core::transport
