/*
 * Pairs each registered request id with a reply slot shared by the table and the caller's
 * ReplyReceiver: register_call creates it, deliver removes the entry and queues one outcome, and
 * the receiver pops outcomes under the slot's own mutex. The receiver's close marks the slot dead,
 * so a later send is dropped and reported as ReplySendError. The registry mutex is taken before a
 * slot's mutex and never inside it. Shared pointers and outcomes taken out under a lock are
 * destroyed after it is released.
 */
#include "gateway/waiting_call_registry.hpp"

#include <condition_variable>
#include <deque>
#include <vector>

#include "core/log.hpp"
#include "core/redact.hpp"
#include "core/text_escape.hpp"
#include "gateway/json_debug.hpp"
#include "gateway/secret_keys.hpp"

namespace sdk_core::gateway {

namespace {

constexpr std::string_view kTarget = "sdk_core::transport::waiting_call_registry";

// How a reply body shows in the registry's records: the JSON value as it arrived, with its
// secrets masked (a reply nobody waits for, a login or token reply among them, reaches the warn
// record below).
std::string body_debug_text(const json& body) {
    return show_masked(body, kSecretKeys, [](const json& value) { return "Raw(" + json_debug_text(value) + ")"; });
}

// An outcome in the registry's records: the body as above, or the error's debug text.
std::string outcome_debug_text(const ReplyOutcome& outcome) {
    return outcome ? body_debug_text(*outcome) : outcome.error().debug();
}

}  // namespace

namespace detail {

struct ReplySlot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<ReplyOutcome> outcomes;
    // Set false only by the receiver's close; after that every send drops its outcome, which
    // deliver turns into ReplySendError.
    bool receiver_alive = true;

    // Queues the outcome; false (the outcome is dropped) when the receiver is gone.
    bool send(ReplyOutcome outcome) {
        {
            std::unique_lock lock(mutex);
            if (!receiver_alive) {
                lock.unlock();
                return false;  // the outcome is destroyed outside the lock
            }
            outcomes.push_back(std::move(outcome));
        }
        // Notified after the lock is released so the woken receiver does not block at once on the
        // mutex; one receiver per slot makes notify_one enough.
        arrived.notify_one();
        return true;
    }
};

}  // namespace detail

ReplyReceiver& ReplyReceiver::operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
        close();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

ReplyReceiver::~ReplyReceiver() { close(); }

void ReplyReceiver::close() noexcept {
    // A default-constructed or moved-from receiver has no slot, so close, try_receive and
    // receive_for return at once for it and a second close is harmless.
    if (!slot_) return;
    std::deque<ReplyOutcome> dropped;  // destroyed after the lock is released
    {
        std::lock_guard lock(slot_->mutex);
        slot_->receiver_alive = false;
        // Queued outcomes are swapped out so their bodies are destroyed once the lock is released.
        dropped.swap(slot_->outcomes);
    }
    slot_.reset();
}

std::optional<ReplyOutcome> ReplyReceiver::try_receive() {
    if (!slot_) return std::nullopt;
    std::lock_guard lock(slot_->mutex);
    if (slot_->outcomes.empty()) return std::nullopt;
    std::optional<ReplyOutcome> outcome(std::move(slot_->outcomes.front()));
    slot_->outcomes.pop_front();
    return outcome;
}

std::optional<ReplyOutcome> ReplyReceiver::receive_for(std::chrono::nanoseconds timeout) {
    if (!slot_) return std::nullopt;
    std::unique_lock lock(slot_->mutex);
    const auto has_outcome = [&] { return !slot_->outcomes.empty(); };
    const auto now = std::chrono::steady_clock::now();
    if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
    // now + timeout would overflow the time point here, so a time-out such as nanoseconds::max()
    // waits without a deadline instead.
    if (timeout > std::chrono::steady_clock::time_point::max() - now) {
        slot_->arrived.wait(lock, has_outcome);
    } else if (!slot_->arrived.wait_until(lock, now + timeout, has_outcome)) {
        return std::nullopt;
    }
    std::optional<ReplyOutcome> outcome(std::move(slot_->outcomes.front()));
    slot_->outcomes.pop_front();
    return outcome;
}

std::string display_text(const ReplySendError&) { return "sending on a closed channel"; }
std::string debug_text(const ReplySendError&) { return "SendError { .. }"; }

ReplyReceiver WaitingCallRegistry::register_call(const std::string& request_id) {
    auto slot = std::make_shared<detail::ReplySlot>();
    ReplyReceiver receiver(slot);
    std::shared_ptr<detail::ReplySlot> replaced;  // released after the lock
    {
        std::lock_guard lock(mutex_);
        // try_emplace inserts only for a new id; for a repeated one the old slot is swapped out
        // and released after the lock, and its receiver waits out its time-out.
        auto [it, inserted] = calls_.try_emplace(request_id, slot);
        if (!inserted) replaced = std::exchange(it->second, std::move(slot));
        SDK_TRACE(kTarget, "registered {}", quoted_debug(request_id));
    }
    return receiver;
}

Result<void, ReplySendError> WaitingCallRegistry::resolve_call(const std::string& request_id, json body) {
    return deliver(request_id, ReplyOutcome(std::move(body)));
}

Result<void, ReplySendError> WaitingCallRegistry::fail_call(const std::string& request_id, Error error) {
    return deliver(request_id, fail(std::move(error)));
}

Result<void, ReplySendError> WaitingCallRegistry::deliver(const std::string& request_id, ReplyOutcome outcome) {
    SDK_TRACE(kTarget, "Resolving call: {}", outcome_debug_text(outcome));
    std::shared_ptr<detail::ReplySlot> slot;
    {
        std::lock_guard lock(mutex_);
        SDK_TRACE(kTarget, "response callid: {}", quoted_debug(request_id));
        auto it = calls_.find(request_id);
        if (it == calls_.end()) {
            // No entry means the id was already resolved, deregistered or never registered; the
            // outcome is dropped and success returned.
            SDK_WARN(kTarget, "duplicate requestID, {} {}", request_id, outcome_debug_text(outcome));
            return {};
        }
        // Erasing before sending makes a second reply for the same id take the warning branch
        // above.
        slot = std::move(it->second);
        calls_.erase(it);
        // Sent under the registry lock, keeping that lock before the slot's mutex; slot, declared
        // before the guard, is released after it.
        if (!slot->send(std::move(outcome))) return fail(ReplySendError{});
    }
    return {};
}

void WaitingCallRegistry::deregister_call(const std::string& request_id) {
    SDK_TRACE(kTarget, "Deregistering call");
    std::shared_ptr<detail::ReplySlot> removed;  // released after the lock
    std::lock_guard lock(mutex_);
    if (auto it = calls_.find(request_id); it != calls_.end()) {
        removed = std::move(it->second);
        calls_.erase(it);
    }
}

void WaitingCallRegistry::cancel_outstanding_calls() {
    SDK_TRACE(kTarget, "Cancelling outstanding method calls");
    std::lock_guard lock(mutex_);
    // Entries are kept, so a later reply can still be queued behind ConnectionClosed in the same
    // slot.
    for (const auto& [request_id, slot] : calls_) {
        SDK_TRACE(kTarget, "Telling waiting method call {} that the connection closed", quoted_debug(request_id));
        if (!slot->send(fail(Error::from(MethodCallError::ConnectionClosed)))) {
            SDK_TRACE(kTarget, "Couldn't send ConnectionClosed to waiting method call: {} because {}",
                      quoted_debug(request_id), debug_text(ReplySendError{}));
        }
    }
}

std::size_t WaitingCallRegistry::size() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

}  // namespace sdk_core::gateway
