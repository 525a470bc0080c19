#include "gateway/message_loop.hpp"

#include <exception>

#include "core/log.hpp"
#include "core/redact.hpp"
#include "gateway/frame.hpp"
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

// The body as log texts show it: compact, keys in ascending byte order.
std::string compact(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

const std::string* string_member(const json& body, std::string_view key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

void log_unrecognised(std::string_view text) {
    SDK_ERROR(kTarget, "Incoming message isn't recognised as event or method response: {}", redact_secrets(text));
}

// The (text, record) pair of a push; std::nullopt (after an error record) when the push has no
// error code and its body does not decode into the record.
template <class Push, class RecordType>
std::optional<Push> make_push(const json& body, std::string_view frame_text) {
    if (auto text = push_error_text(body)) return Push{std::move(*text), std::nullopt};
    auto record = RecordType::deserialize(body);
    if (!record) {
        log_unrecognised(frame_text);
        return std::nullopt;
    }
    return Push{std::nullopt, std::move(*record)};
}

template <class Push, class RecordType>
void forward_push(const MessageLoopContext& context, const json& body, std::string_view frame_text,
                  std::string_view failed_send_text) {
    auto push = make_push<Push, RecordType>(body, frame_text);
    if (!push) return;
    if (!context.notifications.send(Notification{std::move(*push)})) SDK_ERROR(kTarget, "{}", failed_send_text);
}

enum class Turn { Continue, Exit };

Turn handle_frame(const MessageLoopContext& context, const std::string& text) {
    SDK_DEBUG(kTarget, "[ws response body]{}", redact_secrets(text));
    auto message = IncomingMessage::parse(text);
    if (!message) {
        log_unrecognised(text);
        return Turn::Continue;
    }
    return std::visit(
        [&](auto& kind) -> Turn {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, IncomingMessage::MethodResponse>) {
                if (!context.registry->resolve_call(kind.request_id, std::move(kind.body))) {
                    SDK_WARN(kTarget, "The zelvo caller registered a call but then closed its receiving channel");
                    return Turn::Exit;
                }
            } else if constexpr (std::is_same_v<K, IncomingMessage::System>) {
                const std::string body = compact(kind.body);
                SDK_INFO(kNotifyTarget, "[notify] systen body={}", body);
                SDK_WARN(kTarget, "[ws system body]{}", body);
            } else if constexpr (std::is_same_v<K, IncomingMessage::Order>) {
                SDK_INFO(kNotifyTarget, "[notify] body={}", compact(kind.body));
                forward_push<Notification::Order, records::OrderResult>(context, kind.body, text,
                                                                        "send order response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::OrderChanged>) {
                SDK_INFO(kNotifyTarget, "[notify order_change] body={}", compact(kind.body));
                forward_push<Notification::OrderChanged, records::OrderResult>(context, kind.body, text,
                                                                               "send order response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::Filled>) {
                SDK_INFO(kNotifyTarget, "[notify filled] body={}", compact(kind.body));
                forward_push<Notification::Filled, records::FilledData>(context, kind.body, text,
                                                                        "send filled response error");
            } else if constexpr (std::is_same_v<K, IncomingMessage::Calendar>) {
                // The trading calendar is read (a malformed one is an unrecognised frame) and dropped.
            } else if constexpr (std::is_same_v<K, IncomingMessage::OtherNotify>) {
                SDK_ERROR(kTarget, "notify else {}, need to handle", compact(kind.body));
            } else {
                static_assert(std::is_same_v<K, IncomingMessage::Other>);
                SDK_ERROR(kTarget, "ws else body = {}", compact(kind.body));
            }
            return Turn::Continue;
        },
        message->kind);
}

// Waits for the next transport message at most `timeout`; an instant too far away to represent
// waits without limit.
std::expected<TransportMessage, RecvError> next_message(Receiver<TransportMessage>& transport,
                                                        std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    if (timeout > std::chrono::steady_clock::time_point::max() - now) {
        if (auto message = transport.recv()) return std::move(*message);
        return std::unexpected(RecvError::Disconnected);
    }
    return transport.recv_for(timeout);
}

void run_loop(MessageLoopContext& context) {
    const std::string id = transport::connection_id_text(context.connection_id);
    for (;;) {
        if (auto stop = context.control.try_recv(); stop || stop.error() == RecvError::Disconnected) {
            SDK_INFO(kTarget, "Transport incoming message loop received shutdown message");
            return;
        }
        auto message = next_message(context.transport, context.call_timeout);
        if (!message) {
            if (message.error() == RecvError::Timeout) {
                SDK_ERROR(kTarget, "Transport loop got a timeout while listening for messages (Chrome #{})", id);
            } else {
                SDK_ERROR(kTarget, "Transport loop got disconnected from WS's sender (Chrome #{})", id);
            }
            return;
        }
        switch (message->kind) {
        case TransportMessage::Kind::Shutdown: SDK_INFO(kTarget, "Received shutdown message inner"); return;
        case TransportMessage::Kind::PongMissed:
            if (!context.events.send(records::Event::pong_missed())) SDK_ERROR(kTarget, "Pong missed event send error");
            break;
        case TransportMessage::Kind::Text:
            if (handle_frame(context, message->text) == Turn::Exit) return;
            break;
        }
    }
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

void handle_incoming_messages(MessageLoopContext context) noexcept {
    SDK_TRACE(kTarget, "Inside handle_incoming_messages thread");
    try {
        run_loop(context);
    } catch (const std::exception& e) {
        // Only allocation or library failures get here; the loop still ends the normal way so no
        // call is left waiting.
        SDK_ERROR(kTarget, "message loop failed: {}", e.what());
    } catch (...) {
        SDK_ERROR(kTarget, "message loop failed");
    }
    exit_loop(context);
    if (context.finished) context.finished->set();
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

}  // namespace sdk_core::gateway
