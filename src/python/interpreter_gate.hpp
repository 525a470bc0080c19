// interpreter_gate.hpp
//
// Admission into Python of threads coming from native code: the listener threads, and Python
// threads taking the interpreter lock back after a native call made without it.
//
// A thread that takes the interpreter lock while the interpreter is finalizing is either ended
// by the interpreter in the middle of our code (an unwind through C++ frames that must not
// unwind: the process aborts) or touches a torn-down interpreter: the process hangs or crashes
// at exit. So every such entry goes through the gate: the exit hook, which the module registers
// with `atexit` at import, closes the gate before finalization begins, waits (with the
// interpreter lock given up) for the entries in progress to end, and from then on no thread is
// admitted again. Threads that are refused leave every Python object they hold unreleased: the
// process is ending.
//
// Thread safety: every member may be called from any thread. The gate's state is made on first
// use and never destroyed, so detached threads may still ask after static destructors have run.
// Locking: the gate's mutex is held only to count visits or test the gate, never while waiting
// for the interpreter lock or running Python code; it may be taken with the interpreter lock
// held. A visit takes the gate, then the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>

namespace pymod {

// The place in the interpreter of a native thread that visits it again and again (a listener):
// its thread state is made at its first admitted visit and kept between visits, as a Python
// thread keeps its own, so what its callbacks keep per thread (threading.local, the decimal
// context, context variables) lives from one visit to the next, and the interpreter's list of
// thread states changes only when the thread starts and ends (a fork() never finds it in the
// middle of such a change). Between visits the thread holds no interpreter lock.
//
// The thread state is deleted when the resident is destroyed, through the gate: not once exit
// has begun (finalization deletes it) and not in a child forked inside a visit (it belongs to the
// parent's thread); it is then left as it is.
//
// Thread safety: made, visited and destroyed on one thread, which has no thread state of its
// own otherwise.
class InterpreterResident {
public:
    InterpreterResident() noexcept;
    ~InterpreterResident();
    InterpreterResident(const InterpreterResident&) = delete;
    InterpreterResident& operator=(const InterpreterResident&) = delete;

    // One visit: when admitted, holds the interpreter lock until destroyed.
    class Visit {
    public:
        ~Visit();
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

        // False once the interpreter is shutting down: the caller must not touch Python.
        explicit operator bool() const noexcept { return resident_ != nullptr; }

    private:
        friend class InterpreterResident;
        explicit Visit(InterpreterResident& resident) noexcept;
        InterpreterResident* resident_;  // null when refused
    };

    [[nodiscard]] Visit visit() noexcept { return Visit(*this); }

private:
    std::uint64_t made_in_;               // the fork generation of the thread that made it
    PyThreadState* parked_ = nullptr;     // the thread state between visits; null before the first
    PyGILState_STATE made_with_{};        // what making it returned, for deleting it
};

// Gives the interpreter lock up for a scope on a thread that holds it (copy every argument into
// native values first; touch no PyObject* inside the scope) and takes it back through the gate.
// A thread refused at the end of the scope, the interpreter shutting down meanwhile, never
// returns to Python: it stays parked until the process ends, so let go of every lock that comes
// after the interpreter lock (SDK mutex -> connector mutex -> socket / registry / control) before
// the scope ends, as the lock order asks anyway. The thread finalizing the interpreter is never
// refused. Inside a visit (a callback), the visit is not counted for the scope, so exit does not
// wait for what the scope waits for.
class GilRelease {
public:
    GilRelease() noexcept;
    ~GilRelease();
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    bool stepped_out_;  // a visit of this thread stopped counting for the scope
    PyThreadState* saved_ = nullptr;
};

// True once the exit hook has closed the gate: a visit in progress should end soon.
[[nodiscard]] bool is_interpreter_closing() noexcept;

// True once the exit hook has closed the gate, on every thread but the one that closed it (the
// thread finalizing the interpreter): what such a thread starts now must not hold up exit.
[[nodiscard]] bool is_exit_under_way_elsewhere() noexcept;

// Registers the exit hook with the atexit module, and the fork handlers that give a child a gate
// of its own (the visits of threads the child does not have are not counted there). Needs the
// interpreter lock; returns false with a Python exception set on failure.
[[nodiscard]] bool register_interpreter_exit_hook() noexcept;

}  // namespace pymod
