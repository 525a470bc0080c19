// ws_url.hpp
//
// The URI form the WebSocket client works with: the gateway URL and the "Location" of a
// redirect. Parsing checks the URI syntax only; whether the scheme, host and port are usable
// is the connect's business (it gives the "URL error: ..." texts).
//
// Thread safety: values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "transport/websocket_error.hpp"

namespace sdk_core::transport {

struct WsUrl {
    std::string scheme;                    // as written (compared byte for byte later)
    std::optional<std::string> authority;  // as written, user information included
    std::string path_and_query;            // "/" when the URL has an authority and no path

    // The authority without user information (everything up to and including the first "@"
    // dropped): host and port as written. This is the "Host" header value.
    std::optional<std::string> host_and_port() const;
    // The host without user information, port and IPv6 brackets; nullopt without authority.
    std::optional<std::string> host() const;
    // The explicit port, if any.
    std::optional<std::uint16_t> port() const;
    // Whether the host was written as a bracketed IPv6 literal.
    bool host_is_ipv6_literal() const;

    // The normalised text: scheme "://" authority path-and-query (fragment dropped).
    std::string text() const;
};

// Parses a URI reference: an absolute URI "scheme://authority/path?query", an authority alone
// ("example.com:80") or an origin form ("/path?query"). Failure is an HttpFormat error.
[[nodiscard]] Result<WsUrl, WebSocketError> parse_ws_url(std::string_view text);

}  // namespace sdk_core::transport
