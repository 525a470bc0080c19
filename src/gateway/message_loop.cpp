#include "gateway/message_loop.hpp"

#include <exception>

#include "core/log.hpp"
#include "core/redact.hpp"
#include "gateway/frame.hpp"
#include "gateway/secret_keys.hpp"
#include "records/errors.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::gateway {

namespace {

constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
constexpr std::string_view kNotifyTarget = "notify";

constexpr std::string_view kKeyErrorCode = "txen";
constexpr std::string_view kKeyErrorCodeFallback = "tten";
constexpr std::string_view kKeyErrorMessage = "txec";
constexpr std::string_view kKeyErrorMessageFallback = "ttec";

using transport::TransportMessage;

// An incoming frame's text as its records write it: with its secrets masked.
std::string logged_frame(std::string_view text) { return redact_secrets(text, kSecretKeys); }

// A body in a record: compact, keys in ascending byte order, secrets masked.
std::string logged_body(const json& body) { return compact_log_text(body, kSecretKeys); }

void log_unrecognised(std::string_view frame) {
    SDK_ERROR(kTarget, "Incoming message isn't recognised as event or method response: {}", logged_frame(frame));
}

// The (text, record) pair of a push; std::nullopt (after an error record) when the push has no
// error code and its body does not decode into the record.
template <class Push, class RecordType>
std::optional<Push> make_push(const json& body, std::string_view frame) {
    if (auto text = push_error_text(body)) return Push{std::move(*text), std::nullopt};
    auto record = RecordType::deserialize(body);
    if (!record) {
        log_unrecognised(frame);
        return std::nullopt;
    }
    return Push{std::nullopt, std::move(*record)};
}

template <class Push, class RecordType>
void forward_push(const MessageLoopContext& context, const json& body, std::string_view frame,
                  std::string_view failed_send_text) {
    auto push = make_push<Push, RecordType>(body, frame);
    if (!push) return;
    if (!context.notifications.send(Notification{std::move(*push)})) SDK_ERROR(kTarget, "{}", failed_send_text);
}

enum class Turn { Continue, Exit };

// After a reply, or the error of an unreadable one, went to the registry: a waiter that has
// stopped waiting ends the loop; an id nobody waits for does not.
Turn after_delivery(const Result<void, ReplySendError>& delivered) {
    if (delivered) return Turn::Continue;
    SDK_WARN(kTarget, "The zelvo caller registered a call but then closed its receiving channel");
    return Turn::Exit;
}

// A reply whose body does not read fails its call at once, with the reader's text, instead of
// leaving it to wait for the call time-out.
Turn fail_unreadable_reply(const MessageLoopContext& context, UnreadableReply reply) {
    Error error = Error::from(records::SdkError::response_parse(std::move(reply.reason)));
    return after_delivery(context.registry->fail_call(reply.request_id, std::move(error)));
}

Turn handle_frame(const MessageLoopContext& context, const std::string& text) {
    SDK_DEBUG(kTarget, "[ws response body]{}", logged_frame(text));
    auto values = FrameValues::read(text);
    if (!values) {
        log_unrecognised(text);
        if (values.error().reply) return fail_unreadable_reply(context, std::move(*values.error().reply));
        return Turn::Continue;
    }
    auto message = IncomingMessage::classify(std::move(*values));
    if (!message) {
        log_unrecognised(text);
        return Turn::Continue;
    }
    return std::visit(
        [&](auto& kind) -> Turn {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, IncomingMessage::MethodResponse>) {
                return after_delivery(context.registry->resolve_call(kind.request_id, std::move(kind.body)));
            } else if constexpr (std::is_same_v<K, IncomingMessage::System>) {
                const std::string body = logged_body(kind.body);
                SDK_INFO(kNotifyTarget, "[notify] systen body={}", body);
                SDK_WARN(kTarget, "[ws system body]{}", body);
            } else if constexpr (std::is_same_v<K, IncomingMessage::Order>) {
                SDK_INFO(kNotifyTarget, "[notify] body={}", logged_body(kind.body));
                forward_push<Notification::Order, records::OrderResult>(context, kind.body, text,
                                                                        "send order response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::OrderChanged>) {
                SDK_INFO(kNotifyTarget, "[notify order_change] body={}", logged_body(kind.body));
                forward_push<Notification::OrderChanged, records::OrderResult>(context, kind.body, text,
                                                                               "send order response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::Filled>) {
                SDK_INFO(kNotifyTarget, "[notify filled] body={}", logged_body(kind.body));
                forward_push<Notification::Filled, records::FilledData>(context, kind.body, text,
                                                                        "send filled response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::Calendar>) {
                // The trading calendar is read (a malformed one is an unrecognised frame) and dropped.
            } else if constexpr (std::is_same_v<K, IncomingMessage::OtherNotify>) {
                SDK_ERROR(kTarget, "notify else {}, need to handle", logged_body(kind.body));
            } else {
                static_assert(std::is_same_v<K, IncomingMessage::Other>);
                SDK_ERROR(kTarget, "ws else body = {}", logged_body(kind.body));
            }
            return Turn::Continue;
        },
        message->kind);
}

// The stop check at the top of every turn, without waiting: a stop request, or a control
// channel without sender (a later connect replaced it, or the connector is gone).
bool stop_requested(MessageLoopContext& context) {
    if (auto stop = context.control.try_recv(); stop || stop.error() == RecvError::Disconnected) {
        SDK_INFO(kTarget, "Transport incoming message loop received shutdown message");
        return true;
    }
    return false;
}

// One transport message; Exit when the loop ends with it.
Turn handle_message(MessageLoopContext& context, TransportMessage& message) {
    switch (message.kind) {
    case TransportMessage::Kind::Shutdown: SDK_INFO(kTarget, "Received shutdown message inner"); return Turn::Exit;
    case TransportMessage::Kind::PongMissed:
        if (!context.events.send(records::Event::pong_missed())) SDK_ERROR(kTarget, "Pong missed event send error");
        return Turn::Continue;
    case TransportMessage::Kind::Text: return handle_frame(context, message.text);
    }
    return Turn::Continue;
}

void log_timeout(const MessageLoopContext& context) {
    SDK_ERROR(kTarget, "Transport loop got a timeout while listening for messages (Chrome #{})",
              transport::connection_id_text(context.connection_id));
}

void log_disconnected(const MessageLoopContext& context) {
    SDK_ERROR(kTarget, "Transport loop got disconnected from WS's sender (Chrome #{})",
              transport::connection_id_text(context.connection_id));
}

void exit_loop(MessageLoopContext& context) noexcept {
    SDK_INFO(kTarget, "Shutting down message handling loop, send event to handler");
    if (context.connection) context.connection->shutdown();
    context.is_connected->exchange(false);
    context.registry->cancel_outstanding_calls();
    const bool logged_in = context.is_login && context.is_login->load();
    if (!context.events.send(logged_in ? records::Event::disconnect() : records::Event::manual_disconnect())) {
        SDK_ERROR(kTarget, "disconnect event send error");
    }
}

}  // namespace

std::optional<std::string> push_error_text(const json& body) {
    if (!body.is_object()) return std::nullopt;
    const std::string* code = string_member(body, kKeyErrorCode);
    if (!code) code = string_member(body, kKeyErrorCodeFallback);
    if (!code) return std::nullopt;
    const std::string* message = string_member(body, kKeyErrorMessage);
    if (!message) message = string_member(body, kKeyErrorMessageFallback);
    std::string text;
    text.reserve(code->size() + (message ? message->size() : 0) + 2);
    text += '[';
    text += *code;
    text += ']';
    if (message) text += *message;
    return text;
}

void LoopFinished::set() noexcept {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

bool LoopFinished::wait_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return done_; });
}

// ---- the loop, driven by the connection's I/O thread ------------------------------------------

// The sink the connection holds (twice: reader and heartbeat). When the connection lets go of
// both, the loop has no sender left.
class MessageLoop::Sink final : public transport::TransportSink {
public:
    explicit Sink(std::shared_ptr<MessageLoop> loop) : loop_(std::move(loop)) {}
    ~Sink() override { loop_->senders_gone(); }
    bool deliver(TransportMessage message) override { return loop_->deliver(std::move(message)); }
    std::optional<std::chrono::steady_clock::time_point> wake() override { return loop_->wake(); }

private:
    std::shared_ptr<MessageLoop> loop_;
};

MessageLoop::MessageLoop(MessageLoopContext context) : context_(std::move(context)) {}

MessageLoop::~MessageLoop() = default;

std::shared_ptr<transport::TransportSink> MessageLoop::sink() { return std::make_shared<Sink>(shared_from_this()); }

bool MessageLoop::deliver(TransportMessage message) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Ended) return false;
    if (state_ == State::NotStarted) {
        pending_.push_back(std::move(message));
        return true;
    }
    run_turn(message);
    return true;
}

void MessageLoop::run_turn(TransportMessage& message) {
    last_message_ = std::chrono::steady_clock::now();
    bool ends = false;
    try {
        ends = handle_message(context_, message) == Turn::Exit || stop_requested(context_);
    } catch (const std::exception& e) {
        // Only allocation or library failures get here; the loop still ends the normal way so no
        // call is left waiting.
        SDK_ERROR(kTarget, "message loop failed: {}", e.what());
        ends = true;
    } catch (...) {
        SDK_ERROR(kTarget, "message loop failed");
        ends = true;
    }
    if (ends) end();
}

std::optional<MessageLoop::TimePoint> MessageLoop::deadline_after(TimePoint from) const {
    if (context_.call_timeout > TimePoint::max() - from) return std::nullopt;
    return from + std::chrono::duration_cast<TimePoint::duration>(context_.call_timeout);
}

std::optional<MessageLoop::TimePoint> MessageLoop::wake() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    switch (state_) {
    case State::Ended: return std::nullopt;
    case State::NotStarted: return deadline_after(now);  // the clock starts with the loop, later
    case State::Running: break;
    }
    const auto deadline = deadline_after(last_message_);
    if (!deadline || now < *deadline) return deadline;
    log_timeout(context_);
    end();
    return std::nullopt;
}

void MessageLoop::senders_gone() {
    std::lock_guard lock(mutex_);
    senders_gone_ = true;
    if (state_ != State::Running) return;  // start() reports it after the queued messages
    log_disconnected(context_);
    end();
}

void MessageLoop::start(std::shared_ptr<transport::WebSocketConnection> connection) {
    std::lock_guard lock(mutex_);
    if (state_ != State::NotStarted) return;
    context_.connection = std::move(connection);
    state_ = State::Running;
    last_message_ = std::chrono::steady_clock::now();
    SDK_TRACE(kTarget, "Inside handle_incoming_messages thread");
    if (stop_requested(context_)) {
        end();
        return;
    }
    while (state_ == State::Running && !pending_.empty()) {
        TransportMessage message = std::move(pending_.front());
        pending_.pop_front();
        run_turn(message);
    }
    if (state_ == State::Running && senders_gone_) {
        log_disconnected(context_);
        end();
    }
}

void MessageLoop::end() noexcept {
    state_ = State::Ended;
    exit_loop(context_);
    pending_.clear();
    release_context();
    if (context_.finished) context_.finished->set();
}

void MessageLoop::release_context() noexcept {
    // Its channel ends and the connection: the listener then sees the loop's senders gone.
    context_.connection.reset();
    context_.control = Receiver<StopRequest>();
    context_.events.reset();
    context_.notifications.reset();
}

}  // namespace sdk_core::gateway
