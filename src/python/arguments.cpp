// arguments.cpp
#include "python/arguments.hpp"

#include <climits>
#include <string>
#include <string_view>

#include "python/binding_error.hpp"
#include "python/entry.hpp"

namespace pymod {

namespace {

// Target names given to raise_conversion_error for the type an object failed to become; a sequence
// failure, for one, is reported against "Sequence".
constexpr std::string_view kSequenceTarget = "Sequence";
constexpr std::string_view kTextTarget = "PyString";
constexpr std::string_view kFlagTarget = "PyBool";

// CPython sets Py_TPFLAGS_UNICODE_SUBCLASS on str and on every subclass of it, so a str subclass
// counts as str here, the same test PyUnicode_Check makes.
bool is_str(PyObject* obj) noexcept { return (PyType_GetFlags(Py_TYPE(obj)) & Py_TPFLAGS_UNICODE_SUBCLASS) != 0; }

// A class_name of "Accounting" and a name of "inventories" give "Accounting.inventories()".
std::string full_name(const Signature& signature) {
    return std::string(signature.class_name) + "." + signature.name + "()";
}

void raise_type_error(std::string_view message) noexcept { raise_text(PyExc_TypeError, message); }

// "... takes 1 positional arguments but 2 were given" / "... takes from 2 to 3 ...".
void raise_too_many_positional(const Signature& signature, std::size_t given) {
    const std::size_t count = signature.parameters.size();
    std::string message = full_name(signature);
    // With every parameter required, only the count is named: 1 parameter with 2 given makes
    // "takes 1 positional arguments but 2 were given"; 2 required of 3 with 4 given makes "takes
    // from 2 to 3 positional arguments but 4 were given".
    if (signature.required == count) {
        message += " takes " + std::to_string(count);
    } else {
        message += " takes from " + std::to_string(signature.required) + " to " + std::to_string(count);
    }
    message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    raise_type_error(message);
}

// "... missing 3 required positional arguments: 'a', 'b', and 'c'".
void raise_missing(const Signature& signature, const std::vector<const char*>& missing) {
    std::string message = full_name(signature) + " missing " + std::to_string(missing.size()) +
                          " required positional " + (missing.size() == 1 ? "argument" : "arguments") + ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // For 'a','b' the second name gets only " and ", giving "'a' and 'b'"; with three names
        // each later one gets a comma first, giving "'a', 'b', and 'c'"; a single name gets no
        // separator.
        if (i > 0) {
            if (missing.size() > 2) message += ",";
            message += (i + 1 == missing.size()) ? " and " : " ";
        }
        message += "'" + std::string(missing[i]) + "'";
    }
    raise_type_error(message);
}

// out must be all null on entry, because a slot already set is taken for a value given twice and
// counts as a required parameter supplied; Arguments::values_ is zero-initialised for this. On
// failure the slots may be left partly filled.
bool match(const Signature& signature, PyObject* args, PyObject* kwargs, std::span<PyObject*, kMaxParameters> out) {
    const std::size_t count = signature.parameters.size();
    const auto given = static_cast<std::size_t>(PyTuple_Size(args));
    if (given > count) {
        raise_too_many_positional(signature, given);
        return false;
    }
    for (std::size_t i = 0; i < given; ++i) out[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));

    if (kwargs) {
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(kwargs, &position, &key, &value)) {
            if (!is_str(key)) {
                raise_conversion_error(key, kTextTarget);
                return false;
            }
            Py_ssize_t size = 0;
            // A key that cannot be encoded, such as one holding a lone surrogate, fails here with
            // the interpreter's UnicodeEncodeError left pending.
            const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
            if (!utf8) return false;
            const std::string_view name(utf8, static_cast<std::size_t>(size));
            std::size_t index = 0;
            while (index < count && name != signature.parameters[index].name) ++index;
            if (index == count) {
                raise_type_error(full_name(signature) + " got an unexpected keyword argument '" + std::string(name) + "'");
                return false;
            }
            // A filled slot means a positional argument or an earlier keyword already gave it:
            // with a first parameter 'a', f(1, a=2) is refused here.
            if (out[index]) {
                raise_type_error(full_name(signature) + " got multiple values for argument '" + std::string(name) + "'");
                return false;
            }
            out[index] = value;
        }
    }

    std::vector<const char*> missing;
    // Only the first `required` slots are checked, so every parameter table must list its required
    // parameters before the optional ones.
    for (std::size_t i = 0; i < signature.required; ++i) {
        if (!out[i]) missing.push_back(signature.parameters[i].name);
    }
    if (!missing.empty()) {
        raise_missing(signature, missing);
        return false;
    }
    // An optional parameter given None counts as omitted, so its reader sees null. A required one
    // given None keeps it, and its reader refuses it; read_text, for one, raises a conversion
    // error.
    for (std::size_t i = signature.required; i < count; ++i) {
        if (out[i] == Py_None) out[i] = nullptr;
    }
    return true;
}

}  // namespace

bool match_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*, kMaxParameters> out) noexcept {
    // Building the message strings and the missing list can throw, std::bad_alloc for one. The
    // exception is turned into a pending Python error so that nothing crosses the noexcept
    // boundary.
    try {
        return match(signature, args, kwargs, out);
    } catch (...) {
        detail::set_error_from_current_exception();
        return false;
    }
}

void apply_argument_prefix(const char* name) noexcept {
    PyObject* pending = PyErr_Occurred();
    // PyErr_Occurred returns the pending type, so this pointer comparison lets only TypeError
    // itself through; a subclass keeps its exception untouched.
    if (!pending || pending != PyExc_TypeError) return;  // exactly TypeError, not a subclass
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // Normalising makes value an exception instance, which PyException_GetCause below needs. The
    // Refs release the old exception when the function returns.
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref keep_type = Ref::steal(type), first = Ref::steal(value), keep_traceback = Ref::steal(traceback);
    Ref first_text = Ref::steal(first ? PyObject_Str(first.get()) : nullptr);
    Py_ssize_t size = 0;
    const char* utf8 = first_text ? PyUnicode_AsUTF8AndSize(first_text.get(), &size) : nullptr;
    // If the text cannot be had, that error is dropped and the message becomes "argument 'name': "
    // with nothing after it.
    if (!utf8) {
        PyErr_Clear();
        utf8 = "";
        size = 0;
    }
    try {
        std::string message = std::string("argument '") + name + "': " + std::string(utf8, static_cast<std::size_t>(size));
        raise_text(PyExc_TypeError, message);
    } catch (...) {
        detail::set_error_from_current_exception();
        return;
    }
    // The old exception's cause, a new reference, is set on the new TypeError; the old exception
    // and its traceback are not kept.
    Ref cause = Ref::steal(first ? PyException_GetCause(first.get()) : nullptr);
    if (!cause) return;
    PyObject *new_type = nullptr, *new_value = nullptr, *new_traceback = nullptr;
    PyErr_Fetch(&new_type, &new_value, &new_traceback);
    PyErr_NormalizeException(&new_type, &new_value, &new_traceback);
    if (new_value) PyException_SetCause(new_value, cause.release());  // steals
    PyErr_Restore(new_type, new_value, new_traceback);
}

std::optional<std::string> read_text(PyObject* obj) {
    if (!is_str(obj)) {
        raise_conversion_error(obj, kTextTarget);
        return std::nullopt;
    }
    // Copying through a bytes object with its explicit size keeps embedded NUL characters.
    Ref bytes = Ref::steal(PyUnicode_AsUTF8String(obj));
    if (!bytes) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
}

// A 64-bit integer is read through the C long conversion, which is 64 bits wide on our
// platforms: out of range, the caller sees the interpreter's usual text for a 64-bit argument,
// "Python int too large to convert to C long" (the long long conversion words it differently).
static_assert(sizeof(long) == sizeof(std::int64_t), "read_int64 needs a 64-bit C long");

std::optional<std::int64_t> read_int64(PyObject* obj) {
    // PyNumber_Index accepts int and any object with __index__, but refuses float with a
    // TypeError, so 2.0 is not accepted as an integer.
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (!index) return std::nullopt;
    const long value = PyLong_AsLong(index.get());
    if (value == -1 && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> read_int32(PyObject* obj) {
    std::optional<std::int64_t> value = read_int64(obj);
    if (!value) {
        // Outside 64 bits is outside 32 bits too: say so in the 32-bit words.
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        }
        return std::nullopt;
    }
    // 2**31 = 2147483648 fits in 64 bits but not in 32, so it fails here; -2147483649 fails too
    // and gets the same "too large" wording.
    if (*value < INT32_MIN || *value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

std::optional<double> read_float(PyObject* obj) {
    const double value = PyFloat_AsDouble(obj);
    if (value == -1.0 && PyErr_Occurred()) return std::nullopt;
    return value;
}

std::optional<bool> read_flag(PyObject* obj) {
    // bool cannot be subclassed, so this exact type test matches isinstance; an int such as 1 is
    // refused rather than taken as True.
    if (Py_TYPE(obj) != &PyBool_Type) {
        raise_conversion_error(obj, kFlagTarget);
        return std::nullopt;
    }
    return obj == Py_True;
}

namespace detail {

Ref sequence_iterator(PyObject* obj, std::size_t& size_hint) noexcept {
    size_hint = 0;
    // str is itself a sequence, so it has to be refused before the sequence check, with an error
    // of its own.
    if (is_str(obj)) {
        raise(BindingError::StrToSequence);
        return {};
    }
    if (!PySequence_Check(obj)) {
        raise_conversion_error(obj, kSequenceTarget);
        return {};
    }
    const Py_ssize_t size = PySequence_Size(obj);
    if (size < 0) {
        PyErr_Clear();
    } else {
        size_hint = static_cast<std::size_t>(size);
    }
    Ref iterator = Ref::steal(PyObject_GetIter(obj));
    if (!iterator) ensure_error_set();
    return iterator;
}

}  // namespace detail

}  // namespace pymod
