// binding_error.cpp
#include "python/binding_error.hpp"

#include <string>

#include "python/entry.hpp"
#include "python/py_ref.hpp"

namespace pymod {

namespace {

constexpr std::string_view kUnknownTypeName = "<failed to extract type name>";

// The __qualname__ of the object's type, or the stand-in when it cannot be read as a str.
std::string type_qualname(PyObject* obj) {
    // Ref::steal takes the new reference PyObject_GetAttrString returns; a failed lookup gives
    // null with an error pending, which falls through to the clearing below.
    Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    if (name && PyUnicode_Check(name.get())) {
        Py_ssize_t size = 0;
        // PyUnicode_AsUTF8AndSize also reports the length, so a name holding a NUL is copied
        // whole; it returns null with an error set when the name cannot be encoded.
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
            return std::string(utf8, static_cast<std::size_t>(size));
        }
    }
    // Each way here that failed left the interpreter's error pending; clearing it lets the caller
    // raise its own TypeError with this text in the name's place.
    PyErr_Clear();
    return std::string(kUnknownTypeName);
}

}  // namespace

void raise_text(PyObject* type, std::string_view message) noexcept {
    // The explicit size keeps any NUL in the message; if the str cannot be made, its own error
    // (such as MemoryError) stays pending instead of `type`.
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (text) PyErr_SetObject(type, text.get());
}

void raise(BindingError e) noexcept {
    // TypeError covers NoConstructor and StrToSequence; the two borrow conflicts become
    // RuntimeError and CannotDelete becomes AttributeError.
    PyObject* type = PyExc_TypeError;
    if (e == BindingError::AlreadyMutablyBorrowed || e == BindingError::AlreadyBorrowed) {
        type = PyExc_RuntimeError;
    } else if (e == BindingError::CannotDelete) {
        type = PyExc_AttributeError;
    }
    raise_text(type, text(e));
}

void raise_conversion_error(PyObject* obj, std::string_view target) noexcept {
    // Building the string may throw std::bad_alloc, which may not leave this noexcept function, so
    // the catch turns it into a pending Python error.
    try {
        // For an int object and target "str" this builds "'int' object cannot be converted to
        // 'str'".
        std::string message = "'" + type_qualname(obj) + "' object cannot be converted to '";
        message.append(target);
        message += "'";
        raise_text(PyExc_TypeError, message);
    } catch (...) {
        detail::set_error_from_current_exception();
    }
}

void raise_with_cause(PyObject* type, std::string_view message) noexcept {
    PyObject *cause_type = nullptr, *cause_value = nullptr, *cause_tb = nullptr;
    // Fetching takes ownership of the pending exception and leaves none pending, so raise_text
    // below can set the new one.
    PyErr_Fetch(&cause_type, &cause_value, &cause_tb);
    if (!cause_type) {
        raise_text(type, message);
        return;
    }
    // Normalising may call the exception's constructor: no exception may be pending then.
    PyErr_NormalizeException(&cause_type, &cause_value, &cause_tb);
    raise_text(type, message);
    Ref keep_type = Ref::steal(cause_type), cause = Ref::steal(cause_value), keep_tb = Ref::steal(cause_tb);
    // The fetched traceback is stored on the cause object itself, so it still shows when the cause
    // is printed as __cause__.
    if (cause && keep_tb) PyException_SetTraceback(cause.get(), keep_tb.get());
    PyObject *new_type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&new_type, &value, &tb);
    // The new exception's value is still the bare str; normalising makes it an instance, which
    // SetContext and SetCause need.
    PyErr_NormalizeException(&new_type, &value, &tb);
    if (value && cause) {
        // Both setters steal a reference: share() makes an extra one for the context, and
        // release() hands over the Ref's own for the cause.
        PyException_SetContext(value, cause.share().release());  // steals
        PyException_SetCause(value, cause.release());             // steals
    }
    // Hands the three fetched references back to the interpreter as the pending error.
    PyErr_Restore(new_type, value, tb);
}

void ensure_error_set() noexcept {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

namespace detail {

void set_error_from_current_exception() noexcept {
    try {
        // Rethrows the exception being handled, so this must only be called from inside a catch
        // block.
        throw;
    } catch (const std::bad_alloc&) {
        // PyErr_NoMemory sets MemoryError.
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown native exception");
    }
}

}  // namespace detail

}  // namespace pymod
