// call_interruption.hpp
//
// Lets the thread that makes a call cut its waits short. For the scope of one call the thread
// installs a check; a gateway call asks it before it sends, and a wait that allows it (for the
// reply, or for a mutex through lock_unless_interrupted) asks the check every kInterruptPoll
// while it waits (it still wakes the moment what it waits for arrives) and gives up once the
// check says so. Once said, it stays said for the rest of the scope, so a later step of the same
// call gives up before it starts. The Python layer uses it for Ctrl-C on the main thread:
//
//     CallInterruption interruption(&sigint_arrived);   // this thread, this scope
//     auto result = sdk.get_order_results(account);      // its waits ask sigint_arrived
//     if (interruption.interrupted()) ...                // the call gave up
//
// Thread safety: per thread. A scope is made and destroyed on one thread, inner scopes before
// outer ones; the static members speak of the calling thread's innermost scope.
#pragma once

#include <chrono>

namespace sdk_core {

// How often an interruptible wait asks its check.
inline constexpr auto kInterruptPoll = std::chrono::milliseconds(100);

class CallInterruption {
public:
    // Asked from the waiting thread; true: give up. Must not throw.
    using Check = bool (*)() noexcept;

    // Installs `check` for this thread until destroyed; a null check makes a scope in which
    // nothing is interrupted (the waits inside it wait as they would without one).
    explicit CallInterruption(Check check) noexcept;
    ~CallInterruption();
    CallInterruption(const CallInterruption&) = delete;
    CallInterruption& operator=(const CallInterruption&) = delete;

    // Whether a wait of this scope gave up.
    bool interrupted() const noexcept { return interrupted_; }

    // Whether this thread's waits have a check to ask.
    static bool active() noexcept;
    // Asks the check once, unless it has said so already; false without a check.
    static bool ask() noexcept;

private:
    Check check_;
    bool interrupted_ = false;
    CallInterruption* outer_;
};

// Takes `mutex` (a timed mutex): on a thread whose waits have a check to ask, the wait asks it
// every kInterruptPoll (it still takes the mutex the moment it is let go) and gives up, without
// the mutex, once the check says so. True when the mutex is taken.
template <class TimedMutex>
[[nodiscard]] bool lock_unless_interrupted(TimedMutex& mutex) {
    if (!CallInterruption::active()) {
        mutex.lock();
        return true;
    }
    while (!mutex.try_lock_for(kInterruptPoll)) {
        if (CallInterruption::ask()) return false;
    }
    return true;
}

}  // namespace sdk_core
