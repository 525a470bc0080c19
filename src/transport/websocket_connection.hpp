// websocket_connection.hpp
//
// One open gateway connection. A single I/O thread per connection owns the WebSocket: it reads
// every incoming message and hands it to the connector's message loop as a `TransportMessage`
// (straight to a `TransportSink` on the I/O thread, which also runs the sink's wakes),
// answers pings, runs the heartbeat (a ping with an empty payload, 3 s after it is due a check
// that a pong came in the whole second of the ping or later, written or not, 4 s later the next
// ping; one miss sends `PongMissed`, the second miss in a row sends `Shutdown`, and ends the
// stream at once when even the ping could not be written), and performs the writes that other
// threads post to it. Nothing polls: the thread sleeps in its I/O context until a frame, a
// timer or a posted write wakes it.
//
// Lifetime: the handle returned by `connect` is shared (the connector and its message loop each
// hold one). When the stream ends (a close from the server, a read error or any other failure
// of the reader, or the close handshake started by `shutdown`) the thread sends `Shutdown` once
// and closes the socket. The
// heartbeat then keeps its rhythm until its second missed check, as it does after a shutdown,
// so the thread ends at most about 17 s after the stream; it never touches a newer connection.
// Dropping the last handle of a connection that was never shut down starts its close handshake.
//
// Thread safety: every member may be called from any thread except the connection's own I/O
// thread (no callback of this class runs user code there).
// Locking: takes only its internal post mutex (innermost), never while waiting for a write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "transport/transport_message.hpp"
#include "transport/websocket_error.hpp"

namespace sdk_core {
struct SecretKeys;  // core/redact.hpp
}  // namespace sdk_core

namespace sdk_core::transport {

inline constexpr auto kPingWait = std::chrono::seconds(3);      // ping to pong check
inline constexpr auto kPingInterval = std::chrono::seconds(4);  // pong check to next ping

class WebSocketConnection {
public:
    // Opens the WebSocket at `url` (following redirects) and starts its I/O thread, which hands
    // every message to `sink` and runs the sink's wakes (transport_message.hpp) itself: no
    // queue, no second thread in between. The sink must not wait for this connection's I/O
    // thread. `connection_id` only labels log texts; `secret_keys` (a constant that outlives the
    // connection) is what the records of received messages mask. The error is a
    // `WebSocketError` (connect_with_redirects) held in an Error.
    [[nodiscard]] static Result<std::shared_ptr<WebSocketConnection>> connect(
        std::string_view url, std::optional<std::uint32_t> connection_id, const SecretKeys& secret_keys,
        std::shared_ptr<TransportSink> sink);

    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    // Sends one text message and waits until it is written. Errors (a `WebSocketError`):
    // "Trying to work with closed connection" once the connection has ended, "WebSocket
    // protocol error: Sending after closing is not allowed" after the close handshake has
    // started, "IO error: ..." when the write fails.
    [[nodiscard]] Result<void> send_text(std::string text);
    // The same without waiting: the write runs on the I/O thread, its outcome arrives here.
    [[nodiscard]] std::future<Result<void>> send_text_async(std::string text);

    // Starts the close handshake (a close frame without status code). Never fails; the I/O
    // thread then reads the server's reply (or an error) and sends `Shutdown`.
    void shutdown();

    // Whether the I/O thread has finished (the stream and the heartbeat have both ended). Only
    // tests need this: nothing else waits for the thread.
    bool io_thread_finished() const noexcept;

    class Core;  // the state the I/O thread shares (defined in the .cpp)

private:
    explicit WebSocketConnection(std::shared_ptr<Core> core);

    std::shared_ptr<Core> core_;
};

// "None" or "Some(7)": how log texts show a connection id.
std::string connection_id_text(std::optional<std::uint32_t> id);

}  // namespace sdk_core::transport
