// base_websocket_client.hpp
//
// Opening the gateway's WebSocket: "ws" over TCP, "wss" over TLS 1.2/1.3 verified against the
// trusted roots (trusted_roots.hpp), following the redirects the server answers to the opening
// handshake. The stream itself stays behind this header (it is only ever handed on to
// `WebSocketConnection::connect`), so including it costs no Beast or Asio.
//
// Thread safety: `connect_with_redirects` keeps no state between calls; concurrent calls are
// independent. It blocks the calling thread for its whole length.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "transport/websocket_error.hpp"

namespace sdk_core::transport {

// The server's answer to the opening handshake that succeeded.
struct HandshakeReply {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

namespace detail {
struct OpenStream;  // the I/O context and the WebSocket stream (websocket_stream.hpp)
struct OpenStreamDeleter {
    void operator()(OpenStream* stream) const noexcept;
};
}  // namespace detail

// An open WebSocket in the client role, not yet driven by any thread.
struct OpenWebSocket {
    std::unique_ptr<detail::OpenStream, detail::OpenStreamDeleter> stream;
    HandshakeReply reply;
    bool is_tls = false;
};

// Redirects a connection follows after its first handshake attempt.
inline constexpr std::uint8_t kMaxRedirects = 254;

// Connect time-out per resolved address, and the time the TLS and WebSocket handshakes of one
// attempt may take together.
inline constexpr auto kConnectTimeout = std::chrono::seconds(10);
inline constexpr auto kHandshakeTimeout = std::chrono::seconds(10);

// Opens the WebSocket at `url` ("ws" or "wss"), following up to `max_redirects` redirects
// (3xx replies with a "Location"). Every attempt sends the first URL's "Host". A redirect from
// "wss" to "ws" is refused with the redirect reply's HTTP error: it would carry the session in
// plain text to whoever answered.
[[nodiscard]] Result<OpenWebSocket, WebSocketError> connect_with_redirects(
    std::string_view url, std::uint8_t max_redirects = kMaxRedirects);

}  // namespace sdk_core::transport
