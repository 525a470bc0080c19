// interpreter_gate.cpp
#include "python/interpreter_gate.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/fork_generation.hpp"
#include "python/py_ref.hpp"

namespace pymod {
namespace {

struct Gate {
    std::mutex mutex;               // guards visitors and closed_by
    std::condition_variable idle;   // the last visitor left
    unsigned long visitors = 0;
    // Set once the gate is closed: the thread that closed it, the one finalizing the
    // interpreter, which runs the exit hooks and then the last destructors on its own thread
    // state.
    std::optional<std::thread::id> closed_by;
};

// How many visits this thread counts in the gate now: 1 inside a listener's visit, 0 while that
// visit has stepped out for a call made without the interpreter lock.
thread_local unsigned long t_counted_visits = 0;

// Never destroyed: detached threads may ask for admission while the process exits.
Gate& gate() noexcept {
    static Gate* const instance = new Gate();
    return *instance;
}

// Counts one more visit of this thread; refused (nothing counted) once the gate is closed, except
// for the thread finalizing the interpreter when `finalizing_may_pass`.
bool admit(bool finalizing_may_pass = false) noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed_by && !(finalizing_may_pass && *g.closed_by == std::this_thread::get_id())) return false;
    ++g.visitors;
    ++t_counted_visits;
    return true;
}

void leave() noexcept {
    Gate& g = gate();
    bool last = false;
    {
        std::lock_guard lock(g.mutex);
        last = --g.visitors == 0;
        --t_counted_visits;
    }
    if (last) g.idle.notify_all();
}

// Around a fork the gate's mutex is held, so the child never inherits it taken. The child has
// only the forking thread: the visits of every other thread (a listener inside a callback) are
// not there to end, so only this thread's own visits stay counted.
void lock_before_fork() noexcept { gate().mutex.lock(); }
void unlock_after_fork() noexcept { gate().mutex.unlock(); }
void reset_in_fork_child() noexcept {
    Gate& g = gate();
    g.visitors = t_counted_visits;
    g.mutex.unlock();
}

// Where a refused thread that holds a thread state of the interpreter stays: it must neither
// take the interpreter lock nor unwind. The process ends around it.
[[noreturn]] void park_forever() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The exit hook: runs on the main thread with the interpreter lock, before finalization. A
// visitor may be waiting for the interpreter lock, so it is given up while we wait; the main
// thread takes it back directly, past the gate it has just closed.
PyObject* close_gate(PyObject*, PyObject*) noexcept {
    Gate& g = gate();
    {
        // Closed while the interpreter lock is still ours: a thread that tests the gate holding
        // the lock (an SDK method's door) sees it closed, or is done before we get here.
        std::lock_guard lock(g.mutex);
        g.closed_by = std::this_thread::get_id();
    }
    PyThreadState* main_thread = PyEval_SaveThread();
    {
        std::unique_lock lock(g.mutex);
        g.idle.wait(lock, [&] { return g.visitors == 0; });
    }
    PyEval_RestoreThread(main_thread);
    Py_RETURN_NONE;
}

PyMethodDef kCloseGateDef = {"_close_interpreter_gate", &close_gate, METH_NOARGS, nullptr};

}  // namespace

InterpreterResident::InterpreterResident() noexcept : made_in_(sdk_core::fork_generation()) {}

InterpreterResident::~InterpreterResident() {
    if (parked_ == nullptr || made_in_ != sdk_core::fork_generation() || !admit()) return;
    PyEval_RestoreThread(parked_);
    // Deletes the thread state and lets the interpreter lock go.
    PyGILState_Release(made_with_);
    leave();
}

InterpreterResident::Visit::Visit(InterpreterResident& resident) noexcept : resident_(admit() ? &resident : nullptr) {
    if (resident_ == nullptr) return;
    if (resident.parked_ == nullptr) {
        resident.made_with_ = PyGILState_Ensure();
    } else {
        PyEval_RestoreThread(std::exchange(resident.parked_, nullptr));
    }
}

InterpreterResident::Visit::~Visit() {
    if (resident_ == nullptr) return;
    resident_->parked_ = PyEval_SaveThread();
    leave();
}

GilRelease::GilRelease() noexcept : stepped_out_(t_counted_visits > 0) {
    // A visit that waits outside Python (a callback placing an order) is not counted meanwhile:
    // exit does not wait for the gateway's reply, and the thread is parked on its way back.
    if (stepped_out_) leave();
    saved_ = PyEval_SaveThread();
}

GilRelease::~GilRelease() {
    // The thread finalizing the interpreter (an exit hook or a destructor placing an order) owns
    // the interpreter to the end: it always takes the lock back.
    if (!admit(/*finalizing_may_pass=*/true)) park_forever();
    PyEval_RestoreThread(saved_);
    if (!stepped_out_) leave();  // a visit stays counted until it ends
}

bool is_interpreter_closing() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed_by.has_value();
}

bool is_exit_under_way_elsewhere() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed_by && *g.closed_by != std::this_thread::get_id();
}

bool register_interpreter_exit_hook() noexcept {
    // Once per process, however often the module's initialisation runs.
    static const int fork_handlers = pthread_atfork(&lock_before_fork, &unlock_after_fork, &reset_in_fork_child);
    if (fork_handlers != 0) {
        PyErr_SetString(PyExc_ImportError, "_zelvo_qiv: cannot register its fork handlers");
        return false;
    }
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    if (!atexit) return false;
    Ref hook = Ref::steal(PyCFunction_NewEx(&kCloseGateDef, nullptr, nullptr));
    if (!hook) return false;
    Ref registered = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    return static_cast<bool>(registered);
}

}  // namespace pymod
