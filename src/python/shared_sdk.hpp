// shared_sdk.hpp
//
// The SDK object of one CoreSDK behind the SDK mutex, shared by the CoreSDK and by every Stock
// and Accounting object it hands out, and the door every core call of theirs passes through:
//
//     std::optional<Result<bool>> result = call_sdk(shared, [](TradingSdk& sdk) { return sdk.logout(); });
//     if (!result) return nullptr;   // a Python signal handler raised
//
// A method copies its arguments into native values while it holds the interpreter lock, runs its
// core call through `call_sdk` and converts the result after `call_sdk` has returned.
//
// The door, asked at the call's start before any lock is taken (after the Python signal handlers
// a main-thread call runs first, which may fork), refuses with ConnectionClosed:
// - in a child made by fork(): the SDK object belongs to the parent, whose threads the child
//   does not have (one of them may even have held the SDK mutex at the fork);
// - once exit has begun, on every thread but the one finalizing the interpreter: a callback
//   waiting for the gateway would hold exit up for good.
// Letting go of the SDK object asks the same: where the door is shut the object is kept whole
// until the process ends, since tearing it down waits for those threads and takes locks they may
// hold. The SDK object goes (and its connection with it) when the last holder lets go of it.
//
// On the main thread a call gives way to Ctrl-C (sigint_watch.hpp). A SIGINT that arrived before
// the call has its Python handler run at the call's start, before anything is sent. One that
// arrives while the call waits for the SDK mutex makes it give up that wait, sending nothing; one
// that arrives while it waits for the gateway makes it send nothing more, or withdraw the request
// it waits for. Its waits ask every kInterruptPoll, and the call fails with Interrupted; once the
// SDK mutex is let go and the watch has ended, the Python SIGINT handler runs. Its exception
// (KeyboardInterrupt by default) is the method's; a handler that returns leaves the call's
// failure to the method. The signal is never taken from the program: its handler runs once per
// SIGINT. Other threads wait as before: Python runs signal handlers on the main thread only.
//
// Thread safety: `call_sdk` needs the interpreter lock; with InterpreterLock::GivenUp it gives it
// up around the SDK mutex and the core call.
// Locking: interpreter lock -> SDK mutex -> connector mutex -> socket / registry / control. The
// SDK mutex is taken with the interpreter lock held (Kept) or given up (GivenUp), and nothing
// that holds it waits for the interpreter lock: the Ctrl-C check reads a pipe, without the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/call_interruption.hpp"
#include "core/fork_generation.hpp"
#include "core/result.hpp"
#include "gateway/method_call_error.hpp"
#include "python/interpreter_gate.hpp"
#include "python/sigint_watch.hpp"
#include "sdk/trading_sdk.hpp"

namespace pymod {

struct LockedSdk {
    explicit LockedSdk(std::unique_ptr<sdk_core::TradingSdk> created) : sdk(std::move(created)) {}

    const std::uint64_t made_in = sdk_core::fork_generation();  // the process it belongs to
    std::timed_mutex mutex;  // the SDK mutex: guards sdk; timed, for a wait that gives way to Ctrl-C
    std::unique_ptr<sdk_core::TradingSdk> sdk;
};

using SharedSdk = std::shared_ptr<LockedSdk>;

// Shares a new SDK object; the last holder to let go releases it, unless the door is shut to
// that thread (see above).
[[nodiscard]] SharedSdk share_sdk(std::unique_ptr<sdk_core::TradingSdk> created);

// The door: ConnectionClosed where the calling thread must not reach the gateway through `sdk`.
[[nodiscard]] sdk_core::Result<void> enter(const LockedSdk& sdk);

// Whether a trading or query method keeps the interpreter lock through its core call (all but
// place_order), or gives it up before waiting for the SDK mutex and takes it back after letting
// the mutex go, so other Python threads run during the gateway call (place_order).
enum class InterpreterLock { Kept, GivenUp };

namespace detail {

// Whether the calling thread is the process's main thread, the one Python runs signal handlers on.
[[nodiscard]] bool on_main_thread() noexcept;

}  // namespace detail

// Runs `call(sdk)` under the SDK mutex, through the door, with the call's waits giving way to
// Ctrl-C on the main thread. Returns what `call` returns (the door's refusal as its error), or
// std::nullopt with a Python exception set when a Python signal handler raised: one run at the
// call's start (nothing was sent), or the SIGINT handler after the call gave way to Ctrl-C.
template <class Call>
[[nodiscard]] auto call_sdk(const SharedSdk& shared, Call&& call, InterpreterLock lock = InterpreterLock::Kept)
    -> std::optional<std::invoke_result_t<Call, sdk_core::TradingSdk&>> {
    using R = std::invoke_result_t<Call, sdk_core::TradingSdk&>;
    std::optional<R> result;
    bool interrupted = false;
    {
        std::optional<SigintWatch> watch;
        if (detail::on_main_thread()) {
            // A signal that came before the call is handled before anything is sent, with the
            // program's own wake-up fd in place.
            if (PyErr_CheckSignals() < 0) return std::nullopt;
            watch.emplace();
        }
        // Asked after those handlers: one of them may have forked.
        if (auto entered = enter(*shared); !entered) return R(sdk_core::fail(std::move(entered).error()));
        SharedSdk sdk = shared;  // copied while the interpreter lock is held
        const auto locked_call = [&]() -> R {
            if (!sdk_core::lock_unless_interrupted(sdk->mutex)) {
                return R(sdk_core::fail(sdk_core::Error::from(sdk_core::gateway::MethodCallError::Interrupted)));
            }
            std::lock_guard guard(sdk->mutex, std::adopt_lock);
            return std::forward<Call>(call)(*sdk->sdk);
        };
        sdk_core::CallInterruption interruption(watch && *watch ? &sigint_arrived : nullptr);
        if (lock == InterpreterLock::Kept) {
            result.emplace(locked_call());
        } else {
            GilRelease unlocked;
            // Exit may have begun while the interpreter lock was given up.
            if (auto entered = enter(*sdk); !entered) {
                result.emplace(sdk_core::fail(std::move(entered).error()));
            } else {
                result.emplace(locked_call());
            }
        }
        interrupted = interruption.interrupted();
    }
    // The watch has ended: a SIGINT handler that makes calls of its own watches them afresh.
    if (interrupted && PyErr_CheckSignals() < 0) return std::nullopt;
    return result;
}

}  // namespace pymod
