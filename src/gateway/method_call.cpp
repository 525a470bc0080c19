// method_call.cpp
#include "gateway/method_call.hpp"

#include <algorithm>
#include <chrono>

#include "core/call_interruption.hpp"
#include "core/log.hpp"
#include "core/redact.hpp"
#include "gateway/frame.hpp"
#include "gateway/response_status.hpp"
#include "gateway/secret_keys.hpp"
#include "gateway/signing.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::gateway {
namespace {

constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
// How much of the request's debug text the "waiting" trace record shows, in characters.
constexpr std::size_t kWaitingTextCharacters = 400;

bool trace_enabled() {
    return log::enabled(log::Level::Trace) && log::detail::sink_enabled(log::Level::Trace, kTarget);
}

// The first `count` characters (Unicode scalar values) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) return text.substr(0, i);
    }
    return text;
}

std::string quoted_text(std::string_view text) {
    std::string out;
    records::append_quoted_text(out, text);
    return out;
}

// How the wait for a reply ended: its outcome, the call time-out (nothing), or an interruption.
struct Waited {
    std::optional<ReplyOutcome> outcome;
    bool interrupted = false;
};

// Waits for the outcome of `request_id` at most `timeout`. On a thread whose calls may be
// interrupted the wait goes on kInterruptPoll at a time, asking between; interrupted, the id is
// withdrawn, so a reply arriving later finds no call waiting (a reply that made it in before the
// withdrawal is still the call's).
Waited wait_for_reply(ReplyReceiver& receiver, WaitingCallRegistry& registry, const std::string& request_id,
                      std::chrono::nanoseconds timeout) {
    if (!CallInterruption::active()) return {receiver.receive_for(timeout)};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool unlimited = timeout > Clock::time_point::max() - start;
    const Clock::time_point deadline = unlimited ? Clock::time_point::max() : start + timeout;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return {};
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        if (auto outcome = receiver.receive_for(std::min<std::chrono::nanoseconds>(left, kInterruptPoll))) {
            return {std::move(outcome)};
        }
        if (CallInterruption::ask()) {
            registry.deregister_call(request_id);
            if (auto outcome = receiver.try_receive()) return {std::move(outcome)};
            return {std::nullopt, true};
        }
    }
}

}  // namespace

namespace detail {

Result<json> send_prepared_call(WsConnector& connector, PreparedCall call) {
    if (call.sign) {
        if (const auto& cert = connector.cert()) sign_params(*cert, call.params);
    }
    std::string frame = MethodCall::header_json(MethodCall{call.request_id, std::string(call.function_code),
                                                           std::string(call.service_code), call.sign});
    frame += json(std::move(call.params)).dump(-1, ' ', false, json::error_handler_t::replace);
    SDK_DEBUG(kTarget, "[method call] = {}", redact_secrets(frame, kSecretKeys));

    WaitingCallRegistry& registry = *connector.call_registry();
    ReplyReceiver receiver = registry.register_call(call.request_id);
    const auto& connection = connector.connection();
    if (!connection) {
        registry.deregister_call(call.request_id);
        return fail(Error::from(MethodCallError::ConnectionClosed));
    }
    if (auto sent = connection->send_text(std::move(frame)); !sent) {
        registry.deregister_call(call.request_id);
        return fail(std::move(sent).error());
    }
    SDK_TRACE(kTarget, "sent method call to browser via websocket");
    std::string description;
    if (trace_enabled()) {
        description = call.describe(call.request);
        SDK_TRACE(kTarget, "waiting for response from call registry: {} {}", call.request_id,
                  quoted_text(first_characters(description, kWaitingTextCharacters)));
    }

    Waited waited = wait_for_reply(receiver, registry, call.request_id, connector.call_timeout());
    if (waited.interrupted) return fail(Error::from(MethodCallError::Interrupted));
    std::optional<ReplyOutcome>& outcome = waited.outcome;
    if (!outcome) return fail(Error::from(MethodCallError::Timeout));
    SDK_TRACE(kTarget, "received response for: {} {}", call.request_id, quoted_text(description));
    if (!*outcome) return fail(std::move(outcome->error()));
    return check_response_status(std::move(**outcome));
}

}  // namespace detail
}  // namespace sdk_core::gateway
