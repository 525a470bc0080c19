// message_loop.hpp
//
// The connector's message loop: the one consumer of what a connection receives. It runs on the
// connection's I/O thread, which hands it each message through the loop's sink, so a reply
// reaches its waiting call, and a push the listener, without a thread of its own in between. It
// reads each frame, hands replies to the waiting calls through the registry (a reply whose
// header reads but whose body does not fails its call with the reading error), turns order,
// order-change and fill pushes into notifications, reports missed pongs, and, whichever way it
// ends (a stop request, its control sender replaced by a later connect, the connection
// finished, two missed pongs, no message within the call time-out, a reply whose caller
// stopped waiting), runs the same exit: shut the connection down, mark the connector not
// connected, fail every waiting call with ConnectionClosed and send Disconnect (login flag set)
// or ManualDisconnect.
//
// Thread safety: the loop touches only the state it is given: channel ends it owns, and shared
// atomics, the registry and the connection, each safe for concurrent use. It takes no connector
// mutex. Deliveries and wakes (the I/O thread) and `start` (the connector) serialise on the
// loop's one mutex, taken before any lock the loop's work takes.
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
    Sender<records::Event> events;
    Sender<Notification> notifications;
    std::optional<std::uint32_t> connection_id;  // log texts only
    std::chrono::nanoseconds call_timeout{};     // longest wait for one transport message
    std::shared_ptr<WaitingCallRegistry> registry;
    std::shared_ptr<transport::WebSocketConnection> connection;  // given to `start`
    std::shared_ptr<std::atomic<bool>> is_connected;
    std::shared_ptr<const std::atomic<bool>> is_login;
    std::shared_ptr<LoopFinished> finished;  // set after the exit steps; may be empty
};

// Each turn of the loop handles one message, then makes the stop check (a stop request, or a
// control channel without sender) before the next. Messages that arrive before `start` wait in
// order; once the loop has ended the sink refuses messages, as a channel without receiver does.
// The loop also ends when no message has come for the call time-out since it started or since
// its last message; the sink's wakes (on the I/O thread's timer) watch that, and an instant too
// far away to represent means no limit.
class MessageLoop : public std::enable_shared_from_this<MessageLoop> {
public:
    explicit MessageLoop(MessageLoopContext context);
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The sink to connect with; the connection's two references to it are the loop's senders.
    std::shared_ptr<transport::TransportSink> sink();

    // Starts the loop on `connection`: the first stop check, then the messages that came
    // before, then every delivery as it comes.
    void start(std::shared_ptr<transport::WebSocketConnection> connection);

private:
    class Sink;
    enum class State { NotStarted, Running, Ended };
    using TimePoint = std::chrono::steady_clock::time_point;

    bool deliver(transport::TransportMessage message);
    std::optional<TimePoint> wake();
    std::optional<TimePoint> deadline_after(TimePoint from) const;
    void senders_gone();
    void run_turn(transport::TransportMessage& message);
    void end() noexcept;
    void release_context() noexcept;

    std::mutex mutex_;
    State state_ = State::NotStarted;
    bool senders_gone_ = false;
    std::deque<transport::TransportMessage> pending_;  // before start
    TimePoint last_message_{};
    MessageLoopContext context_;
};

// The text of a push that carries an error code: "[" + code + "]" + message. The code is the
// body's "txen" when it is a JSON string, else its "tten" when that is one; the message its
// "txec", else "ttec" (JSON strings), else empty. std::nullopt when the push carries no code.
std::optional<std::string> push_error_text(const json& body);

}  // namespace sdk_core::gateway
