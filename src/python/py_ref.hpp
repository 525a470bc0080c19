// py_ref.hpp
//
// Ref: owns one strong reference to a Python object, or none. Every Python object the binding
// layer holds beyond one statement lives in a Ref, so no error path leaks a reference.
//
// PendingErrorKept: keeps the exception set when it is made aside for its scope and sets it
// again at the end, discarding whatever the scope left set; for work that must not disturb the
// caller's error state, or be refused because of it.
//
// Thread safety: a Ref may be created, moved and destroyed only while the interpreter lock is
// held (its destructor releases a reference); a PendingErrorKept lives in one thread's scope
// with the interpreter lock held.
#pragma once

#include <Python.h>

#include <utility>

namespace pymod {

class Ref {
public:
    Ref() noexcept = default;
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            Py_XDECREF(old);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    // A second strong reference to the same object.
    Ref share() const noexcept { return borrow(p_); }

    explicit operator bool() const noexcept { return p_ != nullptr; }
    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller (usually the interpreter, as a return value).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

class PendingErrorKept {
public:
    PendingErrorKept() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
    ~PendingErrorKept() { PyErr_Restore(type_, value_, traceback_); }  // clears what the scope set
    PendingErrorKept(const PendingErrorKept&) = delete;
    PendingErrorKept& operator=(const PendingErrorKept&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

}  // namespace pymod
