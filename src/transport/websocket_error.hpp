// websocket_error.hpp
//
// The error of the WebSocket client: what a connect (with its redirects) or a send can fail
// with. Its display text is what the user reads when the SDK constructor or a login fails to
// connect, or when a call cannot be sent, so every text lives here in one place.
//
// `sdk_core::Error::from(WebSocketError{...})` holds it; `error.get<WebSocketError>()` hands it
// back (for example to tell an HTTP status apart).
//
// Thread safety: values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sdk_core::transport {

enum class WebSocketErrorKind {
    ConnectionClosed,  // the close handshake has completed
    AlreadyClosed,     // the connection ended before this operation
    Io,                // "IO error: " + reason
    Tls,               // "TLS error: " + reason
    Protocol,          // "WebSocket protocol error: " + reason
    Utf8,              // "UTF-8 encoding error"
    Url,               // "URL error: " + reason
    Http,              // "HTTP error: " + status and reason phrase
    HttpFormat,        // "HTTP format error: " + reason
};

struct WebSocketError {
    WebSocketErrorKind kind;
    std::string reason;         // the detail after the kind's prefix (empty for fixed texts)
    std::uint16_t status = 0;   // the HTTP status of an Http error

    static WebSocketError io(std::string reason) { return {WebSocketErrorKind::Io, std::move(reason)}; }
    // The system's text of an errno value: "No such file or directory (os error 2)".
    static WebSocketError io_errno(int code);
    static WebSocketError tls(std::string reason) { return {WebSocketErrorKind::Tls, std::move(reason)}; }
    static WebSocketError protocol(std::string reason) {
        return {WebSocketErrorKind::Protocol, std::move(reason)};
    }
    static WebSocketError http_format(std::string reason) {
        return {WebSocketErrorKind::HttpFormat, std::move(reason)};
    }
    static WebSocketError http(std::uint16_t status) { return {WebSocketErrorKind::Http, {}, status}; }
    static WebSocketError utf8() { return {WebSocketErrorKind::Utf8, {}}; }
    static WebSocketError already_closed() { return {WebSocketErrorKind::AlreadyClosed, {}}; }
    static WebSocketError connection_closed() { return {WebSocketErrorKind::ConnectionClosed, {}}; }

    static WebSocketError url_scheme_not_supported() { return url("URL scheme not supported"); }
    static WebSocketError no_host_name() { return url("No host name in the URL"); }
    static WebSocketError empty_host_name() { return url("URL contains empty host name"); }
    static WebSocketError unable_to_connect(std::string_view url_text) {
        return url("Unable to connect to " + std::string(url_text));
    }
    static WebSocketError send_after_closing() { return protocol("Sending after closing is not allowed"); }
    static WebSocketError handshake_incomplete() { return protocol("Handshake not finished"); }

    friend bool operator==(const WebSocketError&, const WebSocketError&) = default;

private:
    static WebSocketError url(std::string reason) { return {WebSocketErrorKind::Url, std::move(reason)}; }
};

// The connect operations fail with the WebSocket client's error.
using ConnectError = WebSocketError;

std::string display_text(const WebSocketError& e);
std::string debug_text(const WebSocketError& e);

// The standard reason phrase of an HTTP status, "<unknown status code>" for one without.
std::string_view http_reason_phrase(std::uint16_t status) noexcept;

// "No such file or directory (os error 2)": the system's message for an errno value.
std::string os_error_text(int code);

}  // namespace sdk_core::transport
