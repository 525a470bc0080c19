// channel.hpp
//
// Channels carry owned values from many senders to one receiver.
//
//     auto [tx, rx] = make_channel<Notification>();          // unbounded
//     auto [ctl_tx, ctl_rx] = make_bounded_channel<Stop>(100); // send waits while full
//
// A `Sender` is a reference-counted handle: copies share the channel, and the channel closes
// for the receiver when the last sender is destroyed (or reset). `Receiver::recv()` then hands
// out what is still queued and afterwards returns std::nullopt. Destroying the `Receiver`
// closes the channel for the senders: every later `send` fails and drops its value.
//
// Nothing here polls: waiting receivers and (bounded) waiting senders sleep on condition
// variables and are woken by the event they wait for.
//
// Thread safety: every member of Sender may be called from any thread; a Sender object itself
// is not shared between threads without synchronisation (copy it instead). The Receiver is
// meant for one thread at a time.
// Locking: one mutex per channel, innermost; it is never held while a value's destructor or any
// user code runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sdk_core {

// Why `try_recv` / `recv_for` returned no value.
enum class RecvError {
    Empty,         // nothing queued, senders remain (try_recv)
    Timeout,       // nothing arrived in time, senders remain (recv_for)
    Disconnected,  // nothing queued and no sender is left
};

// Outcome of `Sender::try_send`.
enum class TrySendError {
    Full,          // a bounded channel is at capacity
    Disconnected,  // the receiver is gone
};

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::optional<std::size_t> cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable readable;  // a value arrived or the last sender left
    std::condition_variable writable;  // room was made or the receiver left (bounded only)
    std::deque<T> queue;
    std::optional<std::size_t> capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    // An empty sender: belongs to no channel, every send fails.
    Sender() = default;
    Sender(const Sender& other) noexcept : state_(other.state_) { add_ref(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) noexcept {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the value. Returns false (and drops the value) when the receiver is gone or this
    // sender is empty. On a bounded channel it waits while the channel is full.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::unique_lock lock(state_->mutex);
            if (state_->capacity) {
                state_->writable.wait(lock, [&] {
                    return !state_->receiver_alive || state_->queue.size() < *state_->capacity;
                });
            }
            if (!state_->receiver_alive) {
                lock.unlock();
                return false;  // value destroyed outside the lock
            }
            state_->queue.push_back(std::move(value));
        }
        state_->readable.notify_one();
        return true;
    }

    // Queues the value unless a bounded channel is full or the receiver is gone; never waits.
    std::expected<void, TrySendError> try_send(T value) const {
        if (!state_) return std::unexpected(TrySendError::Disconnected);
        {
            std::unique_lock lock(state_->mutex);
            if (!state_->receiver_alive) {
                lock.unlock();
                return std::unexpected(TrySendError::Disconnected);
            }
            if (state_->capacity && state_->queue.size() >= *state_->capacity) {
                lock.unlock();
                return std::unexpected(TrySendError::Full);
            }
            state_->queue.push_back(std::move(value));
        }
        state_->readable.notify_one();
        return {};
    }

    // Whether the receiver has gone (a send would fail).
    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    // Lets go of the channel; the last sender to do so wakes the receiver.
    void reset() noexcept {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel_with(std::optional<std::size_t>);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void add_ref() noexcept {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for the next value; std::nullopt once the queue is empty and no sender is left.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    // The next value if one is queued, without waiting.
    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        if (auto value = take(lock)) return std::move(*value);
        return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }

    // Waits at most `timeout` for the next value.
    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout, [&] {
            return !state_->queue.empty() || state_->senders == 0;
        });
        if (auto value = take(lock)) return std::move(*value);
        return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Timeout);
    }

    explicit operator bool() const noexcept { return state_ != nullptr; }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel_with(std::optional<std::size_t>);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Pops the front value (lock held on entry, released before waking a bounded sender).
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        const bool bounded = state_->capacity.has_value();
        lock.unlock();
        if (bounded) state_->writable.notify_one();
        return value;
    }

    void close() noexcept {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed after the lock is released
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel_with(std::optional<std::size_t> capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// An unbounded channel: `send` never waits.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    return make_channel_with<T>(std::nullopt);
}

// A channel holding at most `capacity` queued values (at least 1): `send` waits while it is
// full, `try_send` reports Full.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    return make_channel_with<T>(capacity == 0 ? 1 : capacity);
}

}  // namespace sdk_core
