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
//     CallInterruption interruption(watch ? &sigint_arrived : nullptr);
//
// Only a disposition that is a handler is stood in front of: with SIG_IGN or SIG_DFL the program
// does not handle Ctrl-C (it is ignored, or it ends the process) and nothing is watched. When the
// call ends, the disposition it found is put back exactly, unless something else has replaced
// ours meanwhile (a Python signal handler calling signal.signal), which is then left as it is.
//
// Thread safety: a SigintWatch is made and destroyed on the main thread with the interpreter
// lock held; watches nest (a Python signal handler run at a call's start making a call of its
// own), the outermost one installing and restoring. `sigint_arrived` is asked on the main thread.
// Our handler runs on whichever thread the kernel picks and only touches lock-free atomics.
// A child forked while a watch was installed inherits our handler, which keeps handing signals on
// to the same Python handler; its watches use it as they find it.
// Locking: takes no lock; a watch never waits for anything.
#pragma once

#include <signal.h>

namespace pymod {

class SigintWatch {
public:
    SigintWatch() noexcept;
    ~SigintWatch();
    SigintWatch(const SigintWatch&) = delete;
    SigintWatch& operator=(const SigintWatch&) = delete;

    // Whether SIGINT reaches our handler during this watch: the call may be interrupted.
    explicit operator bool() const noexcept { return watching_; }

private:
    bool watching_ = false;
    bool installed_ = false;       // this watch put our handler in place and puts the old one back
    struct sigaction replaced_{};  // the disposition it found, when installed_
};

// Whether SIGINT has arrived since the innermost watch began. Main thread only.
[[nodiscard]] bool sigint_arrived() noexcept;

}  // namespace pymod
