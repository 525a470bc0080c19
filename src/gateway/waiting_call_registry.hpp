// waiting_call_registry.hpp
//
// Matches gateway replies to the calls waiting for them, by request id. A call registers its id
// before it sends its frame and then blocks on the `ReplyReceiver` it got back; the connector's
// message loop resolves the id when the reply frame arrives (or fails it when the reply's body
// does not read), or cancels every waiting call with ConnectionClosed when the connection ends.
//
// Each registration owns one reply slot: an unbounded queue of outcomes with one sending end
// (kept in the table) and one receiving end (the caller's). Sending never blocks; the receiver
// sleeps on a condition variable until an outcome arrives or its time-out passes.
//
// Thread safety: every member may be called from any thread.
// Locking: mutex_ guards the table and is innermost apart from the slot's own mutex, which is
// taken inside it when an outcome is delivered. No lock is held while a caller waits; callers
// may hold the connector mutex.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/method_call_error.hpp"

namespace sdk_core::gateway {

// What a waiting call receives: the reply body, or the error its call fails with
// (ConnectionClosed from a cancellation, or what `fail_call` was given).
using ReplyOutcome = Result<json, Error>;

namespace detail {
struct ReplySlot;
}

// The waiting call's end of its reply slot. Destroying it tells the registry that the call has
// stopped waiting (a later reply for its id then reports ReplySendError).
class ReplyReceiver {
public:
    ReplyReceiver() = default;
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&& other) noexcept;
    ReplyReceiver(const ReplyReceiver&) = delete;
    ReplyReceiver& operator=(const ReplyReceiver&) = delete;
    ~ReplyReceiver();

    // The next outcome if one has arrived, without waiting.
    std::optional<ReplyOutcome> try_receive();
    // Waits for the next outcome at most `timeout` (a time-out too long to represent waits
    // without limit). std::nullopt when none arrived in time; a slot whose sending end is gone
    // (its id was registered again) also waits out its time-out.
    std::optional<ReplyOutcome> receive_for(std::chrono::nanoseconds timeout);

private:
    friend class WaitingCallRegistry;
    explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    void close() noexcept;

    std::shared_ptr<detail::ReplySlot> slot_;
};

// The waiting call's receiving end was gone when its reply or cancellation was delivered.
struct ReplySendError {};
std::string display_text(const ReplySendError&);
std::string debug_text(const ReplySendError&);

class WaitingCallRegistry {
public:
    WaitingCallRegistry() = default;
    WaitingCallRegistry(const WaitingCallRegistry&) = delete;
    WaitingCallRegistry& operator=(const WaitingCallRegistry&) = delete;

    // Stores a new reply slot under `request_id` and returns its receiving end. An entry already
    // stored under that id is replaced; its receiver never gets anything after that.
    [[nodiscard]] ReplyReceiver register_call(const std::string& request_id);

    // Removes the entry of `request_id` and delivers `body` to its waiter. Succeeds also when no
    // entry exists (the body is dropped after a warning); fails when the waiter has stopped
    // waiting. Either way the id is no longer registered afterwards.
    [[nodiscard]] Result<void, ReplySendError> resolve_call(const std::string& request_id, json body);

    // As resolve_call, with `error` delivered to the waiter instead of a body: for a reply whose
    // body does not read.
    [[nodiscard]] Result<void, ReplySendError> fail_call(const std::string& request_id, Error error);

    // Removes the entry of `request_id` (its sending end goes with it).
    void deregister_call(const std::string& request_id);

    // Sends ConnectionClosed to every registered waiter. The entries stay registered.
    void cancel_outstanding_calls();

    // Test seam: how many ids are registered.
    std::size_t size() const;

private:
    Result<void, ReplySendError> deliver(const std::string& request_id, ReplyOutcome outcome);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<detail::ReplySlot>> calls_;
};

}  // namespace sdk_core::gateway
