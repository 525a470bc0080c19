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
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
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

// The same loop without a thread of its own between the connection and the loop: the
// connection's I/O thread hands each message to `sink()` and the loop handles it right there, so
// a reply reaches its waiting call, and a push the listener, one thread hop sooner. Everything
// else is as in `handle_incoming_messages`: the same records, the same order of replies, pushes
// and events, the same stop check between messages (after a message here, before the next wait
// there: the same messages are handled), the same exits and exit steps. Messages that arrive
// before `start` wait in order, as they would in the transport channel; once the loop has ended
// the sink refuses messages, as a channel without receiver does. The call time-out without any
// message is watched by a thread of the loop's own that otherwise only sleeps.
//
// `context.transport` is not used; `context.connection` is given to `start`.
// Thread safety: `sink()` deliveries (the I/O thread), `start` (the connector) and the idle
// watch serialise on one mutex, taken before any lock the loop's work takes.
class DirectMessageLoop : public std::enable_shared_from_this<DirectMessageLoop> {
public:
    explicit DirectMessageLoop(MessageLoopContext context);
    ~DirectMessageLoop();
    DirectMessageLoop(const DirectMessageLoop&) = delete;
    DirectMessageLoop& operator=(const DirectMessageLoop&) = delete;

    // The sink to connect with; the connection's two references to it are the loop's senders.
    std::shared_ptr<transport::TransportSink> sink();

    // Starts the loop on `connection`: the first stop check, then the messages that came
    // before, then every delivery as it comes. Fails only when the idle watch cannot start; the
    // loop has then taken no message and takes none (the caller undoes the connect).
    [[nodiscard]] Result<void> start(std::shared_ptr<transport::WebSocketConnection> connection);

private:
    class Sink;
    enum class State { NotStarted, Running, Ended };

    bool deliver(transport::TransportMessage message);
    void senders_gone();
    void run_turn(transport::TransportMessage& message);
    void end() noexcept;
    void release_context() noexcept;
    void watch_idle_time() noexcept;

    std::mutex mutex_;
    std::condition_variable ended_;
    State state_ = State::NotStarted;
    bool senders_gone_ = false;
    std::deque<transport::TransportMessage> pending_;  // before start
    std::chrono::steady_clock::time_point last_message_{};
    MessageLoopContext context_;
};

// The text of a push that carries an error code: "[" + code + "]" + message. The code is the
// body's "txen" when it is a JSON string, else its "tten" when that is one; the message its
// "txec", else "ttec" (JSON strings), else empty. std::nullopt when the push carries no code.
std::optional<std::string> push_error_text(const json& body);

}  // namespace sdk_core::gateway
