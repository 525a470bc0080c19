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
//     if (PyErr_CheckSignals() < 0) ...                    // main thread, interpreter lock held
//     SigintWatch watch;                                   // borrows the fd
//     CallInterruption interruption(watch ? &sigint_arrived : nullptr);
//
// The borrow is made after the handlers of the signals that came before the call have run, so
// they see the program's own fd and may change it; the watch passes bytes to whatever fd they
// left and puts that one back. A SIGINT whose Python handler has not run when the pipe goes in
// place (it came while those handlers ran, or just after) makes the call give way before it
// sends anything; its byte went to the program's fd, and its handler runs once the call is over.
// No Python code of the program runs on the main thread while a watch is on (the objects the
// watch makes are made with the collector held off, so no finalizer runs either), so watches
// never nest and nothing else sets the fd meanwhile; should another thread's C code replace the
// pipe, what it set stays. Putting an fd back sets warn_on_full_buffer to its default (true):
// Python does not tell what the program chose. Where the program's fd can no longer be put back
// (closed, or made blocking, meanwhile), no fd is set (-1): the pipe is never left in place.
//
// Bytes pass through the pipe in the order they were written, and reach the program's fd once.
// As the watch ends, the pipe's end that is Python's fd is pointed at the program's fd itself
// while Python's fd changes back, so that bytes written through either land in one place, in
// order: only a signal handled on another thread within a few microseconds of that pointing
// (after the pipe's last look) may have its byte passed on after those of the next few signals.
// A handler on another thread that read Python's fd just before it changed back and wrote after
// the watch ended leaves its byte in the pipe: it goes on at the next watch's start, to the fd in
// place then (nowhere when there is none), before that call's own bytes, and never interrupts
// that call. A signal handled on the main thread (where the kernel puts a process-directed one
// while the main thread waits in a call) never leaves a byte behind. Where the process has no fd
// to spare for the second write end, the pipe alone is set and watched; the hand-back then has
// no pointing, and more may wait for the next watch.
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

    std::uint64_t made_in_;  // the fork generation of the process it was made in
    bool watching_ = false;
    int passed_to_ = -1;     // the program's fd, where the bytes read go; -1: none
    bool arrived_ = false;   // a SIGINT came during this watch
    bool swallow_sigint_ = false;  // the next SIGINT byte read is ours, not the program's
};

// Whether a SIGINT has arrived during the main thread's watch. Main thread only.
[[nodiscard]] bool sigint_arrived() noexcept;

// Registers the after-fork hook with os.register_at_fork. Needs the interpreter lock; returns
// false with a Python exception set on failure.
[[nodiscard]] bool register_sigint_watch_fork_hook() noexcept;

}  // namespace pymod
