// sigint_watch.hpp
//
// Lets a gateway call on the main thread notice Ctrl-C without the interpreter lock, riding on
// Python's own signal handling: the signal disposition is never touched. Python's C-level
// handler, which stands for every signal with a Python handler (SIGINT's default one included),
// takes note of the signal for the Python-level handler and writes the signal's number to the
// signal wake-up fd; PyErr_SetInterrupt (_thread.interrupt_main) does the same. For the span of
// a call the watch borrows that fd: it sets a pipe of its own with signal.set_wakeup_fd and puts
// the program's fd back at the end. The call's waits ask `sigint_arrived`, which reads the pipe,
// passes every byte on to the program's fd, in order, and tells whether a SIGINT was among them;
// the Python-level handler runs, as for any other signal, once the call has let go of the SDK
// (PyErr_CheckSignals).
//
//     SigintWatch watch;                                   // main thread, interpreter lock held
//     if (PyErr_CheckSignals() < 0) ...                    // signals from before the watch
//     CallInterruption interruption(watch ? &sigint_arrived : nullptr);
//
// SIGINT ignored, left to the system's default action, or taken by a C handler that does not
// hand it on to Python's writes no byte: nothing interrupts the call. Watches nest (a signal
// handler run at a call's start makes a call of its own): a nested watch finds the pipe in place
// and reads it in its turn, passing bytes to the program's fd, and leaves what it did not read
// to the watch around it. Where a handler replaced the pipe meanwhile, the nested watch borrows
// that fd in turn. When a watch puts the program's fd back and finds that something other than
// the pipe had been set meanwhile, that stays. Putting an fd back sets warn_on_full_buffer to its
// default (true): Python does not tell what the program chose.
//
// A child made by os.fork() while a watch is on gets the program's fd back at once (an
// after-fork hook): the pipe is shared with the parent, whose watch reads it.
//
// Thread safety: watches are made and destroyed on the main thread with the interpreter lock
// held; `sigint_arrived` is asked on the main thread, with or without the lock. Nothing here runs
// inside a signal handler.
// Locking: takes no lock; a watch never waits.
#pragma once

#include <cstdint>

namespace pymod {

class SigintWatch {
public:
    SigintWatch() noexcept;
    ~SigintWatch();
    SigintWatch(const SigintWatch&) = delete;
    SigintWatch& operator=(const SigintWatch&) = delete;

    // Whether the wake-up fd is ours during this watch: a SIGINT can interrupt the call.
    explicit operator bool() const noexcept { return watching_; }

private:
    friend bool sigint_arrived() noexcept;
    friend struct WatchAccess;

    std::uint64_t made_in_;          // the fork generation of the process it was made in
    SigintWatch* outer_ = nullptr;   // the watch this one is nested in, if any
    bool watching_ = false;
    bool borrowed_ = false;          // set the pipe in place of passed_to_, put back at the end
    int passed_to_ = -1;             // where the bytes read go: the program's fd, or none
    bool arrived_ = false;           // a SIGINT byte was read during this watch
};

// Whether a SIGINT has arrived during the innermost watch of the main thread. Main thread only.
[[nodiscard]] bool sigint_arrived() noexcept;

// Registers the after-fork hook with os.register_at_fork. Needs the interpreter lock; returns
// false with a Python exception set on failure.
[[nodiscard]] bool register_sigint_watch_fork_hook() noexcept;

}  // namespace pymod
