// sigint_watch.hpp
//
// Lets a gateway call on the main thread notice Ctrl-C without the interpreter lock and without
// taking the signal from the program. For the span of the call a handler of ours stands in front
// of the program's SIGINT handler: it counts the signal and hands it on to the handler it stands
// in front of (Python's own, which takes note of it for the Python-level handler and writes the
// wake-up byte), so the program still sees each SIGINT exactly once. The call's waits ask
// `sigint_arrived`, an atomic read; the Python-level handler runs, as for any other signal, once
// the call has let go of the SDK (PyErr_CheckSignals).
//
//     SigintWatch watch;                                   // main thread, interpreter lock held
//     if (PyErr_CheckSignals() < 0) ...                    // handlers may re-arm SIGINT
//     watch.renew();
//     CallInterruption interruption(watch ? &sigint_arrived : nullptr);
//
// Every watch, nested or not, looks at the disposition it finds: where ours is in place it only
// counts; where a handler is (not SIG_IGN or SIG_DFL, whatever the flags say) it stands in front
// of it; with SIG_IGN or SIG_DFL the program does not handle Ctrl-C and nothing is watched.
// `renew` looks again, for a handler run at the call's start that re-armed SIGINT. When the
// watch ends, the disposition it found is put back exactly where ours is still in place; where
// something else has replaced ours meanwhile, that is left as it is.
//
// Handlers that chain: a handler installed while ours was in place may keep ours as its
// "previous" and call it (faulthandler's chain=True, a C library's save-and-call-previous
// handler), and a later watch may stand in front of that handler again: ours -> it -> ours. So
// ours hands a signal on by how deeply it is nested on the thread that runs it: the outermost
// run counts the signal and hands it to the handler stood in front of last, a run nested in that
// one to the handler stood in front of before it, and so on, so one SIGINT runs each handler of
// the chain once and nothing recurses. Ours is installed with SA_NODEFER: a chained handler that
// raises the signal again for its "previous" reaches the nested run at once, instead of leaving
// the signal pending for an outermost run once more.
//
// Thread safety: a SigintWatch is made, renewed and destroyed on the main thread with the
// interpreter lock held; watches nest (a Python signal handler run at a call's start making a
// call of its own). `sigint_arrived` is asked on the main thread. Our handler runs on whichever
// thread the kernel picks and only touches lock-free atomics and async-signal-safe calls. A child
// forked while ours was installed inherits it, and it keeps handing signals on to the same
// handlers; the child's watches use it as they find it.
// Locking: takes no lock; a watch never waits for anything.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace pymod {

class SigintWatch {
public:
    SigintWatch() noexcept;
    ~SigintWatch();
    SigintWatch(const SigintWatch&) = delete;
    SigintWatch& operator=(const SigintWatch&) = delete;

    // Looks at the disposition again and stands in front of it if ours has been replaced (a
    // Python signal handler called signal.signal); SIGINTs counted since the watch began still
    // count.
    void renew() noexcept;

    // Whether SIGINT reaches our handler during this watch: the call may be interrupted.
    explicit operator bool() const noexcept { return watching_; }

private:
    friend bool sigint_arrived() noexcept;

    void stand_in_front() noexcept;

    static constexpr std::size_t kNotInstalled = static_cast<std::size_t>(-1);

    std::uint64_t seen_;                      // the count of SIGINTs when the watch began
    SigintWatch* outer_;                      // the watch this one is nested in, if any
    bool watching_ = false;
    std::size_t installed_at_ = kNotInstalled;  // where its handler sits among ours' targets
    struct sigaction found_ {};               // the disposition it stood in front of
};

// Whether SIGINT has arrived since the innermost watch of the main thread began. Main thread only.
[[nodiscard]] bool sigint_arrived() noexcept;

}  // namespace pymod
