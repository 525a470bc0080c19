// interpreter_gate.cpp
#include "python/interpreter_gate.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "python/py_ref.hpp"

namespace pymod {
namespace {

struct Gate {
    std::mutex mutex;               // guards visitors and closed
    std::condition_variable idle;   // the last visitor left
    unsigned long visitors = 0;
    bool closed = false;
};

// Never destroyed: detached threads may ask for admission while the process exits.
Gate& gate() noexcept {
    static Gate* const instance = new Gate();
    return *instance;
}

bool admit() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed) return false;
    ++g.visitors;
    return true;
}

void leave() noexcept {
    Gate& g = gate();
    bool last = false;
    {
        std::lock_guard lock(g.mutex);
        last = --g.visitors == 0;
    }
    if (last) g.idle.notify_all();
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
    PyThreadState* main_thread = PyEval_SaveThread();
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        g.closed = true;
        g.idle.wait(lock, [&] { return g.visitors == 0; });
    }
    PyEval_RestoreThread(main_thread);
    Py_RETURN_NONE;
}

PyMethodDef kCloseGateDef = {"_close_interpreter_gate", &close_gate, METH_NOARGS, nullptr};

}  // namespace

InterpreterVisit::InterpreterVisit() noexcept : admitted_(admit()) {
    if (admitted_) state_ = PyGILState_Ensure();
}

InterpreterVisit::~InterpreterVisit() {
    if (!admitted_) return;
    PyGILState_Release(state_);
    leave();
}

GilRelease::~GilRelease() {
    if (!admit()) park_forever();
    PyEval_RestoreThread(saved_);
    leave();
}

bool is_interpreter_closing() noexcept {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed;
}

bool register_interpreter_exit_hook() noexcept {
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    if (!atexit) return false;
    Ref hook = Ref::steal(PyCFunction_NewEx(&kCloseGateDef, nullptr, nullptr));
    if (!hook) return false;
    Ref registered = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
    return static_cast<bool>(registered);
}

}  // namespace pymod
