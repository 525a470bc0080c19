// gil.hpp
//
// Guards for the interpreter lock. GilRelease gives the lock up for a scope on a thread that
// holds it (copy every argument into native values first; touch no PyObject* inside the scope).
// GilAcquire takes the lock for a scope on any thread, including threads Python did not start.
//
// Lock order: interpreter lock -> SDK mutex -> connector mutex -> socket / registry / control.
// Never take the interpreter lock while holding a lock that comes after it.
#pragma once

#include <Python.h>

namespace pymod {

class GilRelease {
public:
    GilRelease() noexcept : saved_(PyEval_SaveThread()) {}
    ~GilRelease() { PyEval_RestoreThread(saved_); }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* saved_;
};

class GilAcquire {
public:
    GilAcquire() noexcept : state_(PyGILState_Ensure()) {}
    ~GilAcquire() { PyGILState_Release(state_); }
    GilAcquire(const GilAcquire&) = delete;
    GilAcquire& operator=(const GilAcquire&) = delete;

private:
    PyGILState_STATE state_;
};

}  // namespace pymod
