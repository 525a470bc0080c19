// message_loop.hpp
//
// The connector's message loop: the one consumer of what a connection receives. It reads each
// frame, hands replies to the waiting calls through the registry, turns order, order-change and
// fill pushes into notifications, reports missed pongs, and, whichever way it ends (a stop
// request, its control sender replaced by a later connect, the connection finished, two missed
// pongs, no message within the call time-out, a reply whose caller stopped waiting), runs the
// same exit: shut the connection down, mark the connector not connected, fail every waiting
// call with ConnectionClosed and send Disconnect (login flag set) or ManualDisconnect.
//
// Thread safety: `handle_incoming_messages` runs on its own detached thread and touches only the
// state it is given: channel ends it owns, and shared atomics, the registry and the connection,
// each safe for concurrent use. It takes no connector mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "gateway/notification.hpp"
#include "gateway/waiting_call_registry.hpp"
#include "records/events.hpp"
#include "transport/transport_message.hpp"

namespace sdk_core::transport {
class WebSocketConnection;
}

namespace sdk_core::gateway {

// An empty message on the control channel: the loop is asked to stop.
struct StopRequest {};

// Set once a message loop has finished its exit steps; waited for by a disconnect.
class LoopFinished {
public:
    void set() noexcept;
    // Whether the loop finished within `timeout`.
    bool wait_for(std::chrono::nanoseconds timeout);

private:
    std::mutex mutex_;  // innermost; guards done_
    std::condition_variable changed_;
    bool done_ = false;
};

struct MessageLoopContext {
    Receiver<StopRequest> control;
    Receiver<transport::TransportMessage> transport;
    Sender<records::Event> events;
    Sender<Notification> notifications;
    std::optional<std::uint32_t> connection_id;  // log texts only
    std::chrono::nanoseconds call_timeout{};     // longest wait for one transport message
    std::shared_ptr<WaitingCallRegistry> registry;
    std::shared_ptr<transport::WebSocketConnection> connection;
    std::shared_ptr<std::atomic<bool>> is_connected;
    std::shared_ptr<const std::atomic<bool>> is_login;
    std::shared_ptr<LoopFinished> finished;  // set after the exit steps; may be empty
};

// Runs until one of the exits above, then performs the exit steps. Never throws.
void handle_incoming_messages(MessageLoopContext context) noexcept;

// The text of a push that carries an error code: "[" + code + "]" + message. The code is the
// body's "txen" when it is a JSON string, else its "tten" when that is one; the message its
// "txec", else "ttec" (JSON strings), else empty. std::nullopt when the push carries no code.
std::optional<std::string> push_error_text(const json& body);

}  // namespace sdk_core::gateway
