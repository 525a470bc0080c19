// ws_connector.hpp
//
// The SDK object's handle on the gateway. It owns the current connection, the registry of
// waiting calls (kept across reconnections), the request counter (never reset) and the login
// certificate used for signing. Each `connect` opens a new connection and starts a new message
// loop (message_loop.hpp), which ends the previous loop by replacing its control sender;
// `disconnect` shuts the connection down and asks the loop to stop. There is no automatic
// reconnect: the flag `is_connected` goes false when a loop ends, and the SDK reconnects from
// its logins.
//
// A connector belongs to the process that made it. In a child made by fork() its connection's
// threads are not there, and its socket is the parent's too: there it counts as not connected,
// every call fails at once with ConnectionClosed, `connect` refuses the same way, and
// `disconnect` (and the destructor) leave the inherited connection unreleased and untouched.
//
// Thread safety: `connect`, `disconnect`, the method call (method_call.hpp) and the other
// members are called under the SDK's connector mutex, one at a time; the message loop never
// uses the connector itself, only the shared pieces (registry, flags, channel ends), which are
// safe for concurrent use.
// Locking: under the connector mutex a member takes at most one of the control-sender mutex,
// the registry mutex and the connection's own mutex at a time; none is held while a call waits
// for its reply.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/fork_generation.hpp"
#include "core/result.hpp"
#include "gateway/message_loop.hpp"
#include "gateway/notification.hpp"
#include "gateway/waiting_call_registry.hpp"
#include "records/events.hpp"

namespace sdk_core::transport {
class WebSocketConnection;
}

namespace sdk_core::gateway {

class Cert;  // the login certificate (cert.hpp)

// How long `connect` waits after marking the connector connected before it starts the message
// loop; replies and pushes arriving meanwhile queue up in the loop.
inline constexpr auto kConnectSettle = std::chrono::milliseconds(500);
// The call time-out the SDK object uses: in practice a call waits until its reply or the end of
// the connection.
inline constexpr auto kDefaultCallTimeout = std::chrono::seconds(100'000'000);

class WsConnector {
public:
    // Connected-looking but without a connection: the SDK connects it right away.
    WsConnector(std::string url, std::shared_ptr<const Cert> cert, std::optional<std::uint32_t> connection_id,
                std::chrono::nanoseconds call_timeout, Sender<Notification> notify_tx,
                Sender<records::Event> event_tx, std::shared_ptr<std::atomic<bool>> is_login);
    // Disconnects; the message loop and the connection end by themselves.
    ~WsConnector();
    WsConnector(const WsConnector&) = delete;
    WsConnector& operator=(const WsConnector&) = delete;

    // Opens a new connection and starts its message loop. The Connected event is sent before the
    // connector is marked connected. On failure (the connection's error, unchanged) the
    // connector is left as it was and no event is sent. In a forked child: ConnectionClosed.
    [[nodiscard]] Result<void> connect();

    // Shuts the current connection down, asks the message loop to stop and waits (at most
    // kDisconnectWait) until the loop has run its exit steps, so that `is_connected` is false
    // and the end event sent when it returns: a login right after a logout then reconnects
    // instead of writing to the closing connection, and the old loop's exit cannot touch the
    // new connection's state.
    void disconnect();

    // The next request id of a call (method_call.hpp); the counter wraps from 4294967295 to 0.
    [[nodiscard]] std::uint32_t take_request_id() noexcept;

    bool is_connected() const noexcept { return !is_inherited() && is_connected_->load(); }
    // Whether this process is a child, made by fork(), of the one that made the connector.
    bool is_inherited() const noexcept { return made_in_ != fork_generation(); }
    const std::shared_ptr<const Cert>& cert() const noexcept { return cert_; }
    void set_cert(std::shared_ptr<const Cert> cert) { cert_ = std::move(cert); }
    std::chrono::nanoseconds call_timeout() const noexcept { return call_timeout_; }
    const std::shared_ptr<WaitingCallRegistry>& call_registry() const noexcept { return call_registry_; }
    const std::shared_ptr<transport::WebSocketConnection>& connection() const noexcept { return connection_; }
    // The request id the next call will take.
    std::uint32_t peek_request_counter() const noexcept { return request_counter_->load(); }
    // Sets the request id the next call takes (tests of the wrap-around).
    void set_request_counter(std::uint32_t next) noexcept { request_counter_->store(next); }

private:
    // In a forked child: forgets the connection and the loop's control sender, keeping them
    // unreleased, so nothing waits for the parent's threads or writes to its socket.
    void abandon_inherited() noexcept;

    std::uint64_t made_in_;  // fork_generation() when made
    std::shared_ptr<const Cert> cert_;
    std::shared_ptr<std::atomic<bool>> is_connected_;
    std::shared_ptr<transport::WebSocketConnection> connection_;
    std::shared_ptr<WaitingCallRegistry> call_registry_;
    std::shared_ptr<std::atomic<std::uint32_t>> request_counter_;
    std::mutex control_mutex_;  // guards control_tx_ and loop_finished_
    std::optional<Sender<StopRequest>> control_tx_;
    std::shared_ptr<LoopFinished> loop_finished_;  // of the newest loop
    std::string url_;
    std::optional<std::uint32_t> connection_id_;
    std::chrono::nanoseconds call_timeout_;
    Sender<Notification> notify_tx_;
    Sender<records::Event> event_tx_;
    std::shared_ptr<std::atomic<bool>> is_login_;
};

}  // namespace sdk_core::gateway
