// binding_error.hpp
//
// The fixed texts the binding layer shows to Python callers, and the helpers that raise them.
//
// Thread safety: the raise_* functions need the interpreter lock.
#pragma once

#include <Python.h>

#include <string_view>

namespace pymod {

enum class BindingError {
    AlreadyMutablyBorrowed,  // reading or sharing a value that a setter is changing
    AlreadyBorrowed,         // changing a value that someone else is using
    NoConstructor,           // calling a class that Python code cannot construct
    StrToSequence,           // a str given where a sequence of objects is expected
    CannotDelete,            // `del obj.attr` on an attribute that has a setter
};

constexpr std::string_view text(BindingError e) {
    switch (e) {
    case BindingError::AlreadyMutablyBorrowed: return "Already mutably borrowed";
    case BindingError::AlreadyBorrowed: return "Already borrowed";
    case BindingError::NoConstructor: return "No constructor defined";
    case BindingError::StrToSequence: return "Can't extract `str` to `Vec`";
    case BindingError::CannotDelete: return "can't delete attribute";
    }
    return {};
}

// Raises the error with its Python exception type (RuntimeError, TypeError or AttributeError).
void raise(BindingError e) noexcept;

// Raises `type` with the whole of `message` (a NUL in it included, unlike PyErr_SetString).
void raise_text(PyObject* type, std::string_view message) noexcept;

// Raises TypeError "'<qualname of obj's type>' object cannot be converted to '<target>'".
void raise_conversion_error(PyObject* obj, std::string_view target) noexcept;

// Raises `type` with `message`; the exception pending before the call (if any) becomes the
// new exception's __cause__.
void raise_with_cause(PyObject* type, std::string_view message) noexcept;

// Sets SystemError "attempted to fetch exception but none was set" unless an error is pending:
// for interpreter calls that failed without saying why.
void ensure_error_set() noexcept;

}  // namespace pymod
