// class_spec.hpp
//
// One ClassSpec per Python class of the module: a constant description from which the class's
// heap type is made lazily, once per process, on first use. Instances share one layout
// (Instance<T>): the object header, the native value and a borrow flag. Classes without a
// constructor of their own refuse to be called ("No constructor defined"); only a class marked
// subclassable can be derived from in Python; instances have no __dict__ and no weak references.
// Only the classes whose values hold Python objects take part in cycle collection (Collected<T>).
//
// A native type T becomes a bound class by specialising BoundClass<T> next to its ClassSpec:
//     template <> struct BoundClass<BankRemain> {
//         static constexpr std::string_view name = "BankRemain";
//         static constexpr Kind kind = Kind::Record;      // how arguments of this class are read
//         static const ClassSpec& spec() noexcept;       // defined beside the ClassSpec
//     };
// and then new_python_object(value), copy_from_python<T>(obj), SharedBorrow<T> and
// ExclusiveBorrow<T> work for it; dealloc<T> is its deallocation slot.
//
// Thread safety: everything here runs with the interpreter lock held. The lazily made state of
// a class (type object, docstring, class attributes) is guarded by that lock alone; when code
// run while making it lets another thread in, the first result stored wins.
#pragma once

#include <Python.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "python/binding_error.hpp"
#include "python/entry.hpp"
#include "python/parameter.hpp"
#include "python/py_ref.hpp"

namespace pymod {

// An attribute of instances: a getter, and a setter for writable attributes.
struct AttributeSpec {
    const char* name;
    getter get = nullptr;
    setter set = nullptr;
    const char* doc = nullptr;
};

// A method of instances. Its name and its text signature come from its parameter table: the
// docstring is "name($self, a, b=None)", a line "--", an empty line, then `usage`.
struct MethodSpec {
    const Signature& signature;
    PyCFunction function;  // a PyCFunctionWithKeywords cast for METH_VARARGS | METH_KEYWORDS
    int flags;             // METH_VARARGS | METH_KEYWORDS, or METH_NOARGS
    const char* usage = "";
};

// The function field of a METH_VARARGS | METH_KEYWORDS method entry for
// PyObject* Impl(PyObject* self, PyObject* args, PyObject* kwargs), wrapped by entry<>.
template <auto Impl>
PyCFunction keyword_method() noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<Impl>));
}

// An attribute of the class object itself, made once per process by `make(argument)`.
struct ClassAttributeSpec {
    const char* name;
    Ref (*make)(std::size_t argument);
    std::size_t argument = 0;
};

namespace detail {
struct ClassState;  // the lazily made, never released state of one class
}

struct ClassSpec {
    const char* name;                       // the Python class name
    const char* doc = "";                   // the class's own docstring, possibly empty
    const Signature* constructor = nullptr;  // for a class that can be called: its text signature
    Py_ssize_t basic_size = 0;              // sizeof(Instance<T>)
    bool subclassable = false;
    // Attributes of the class itself cannot be set or deleted: for the module's internal classes,
    // whose slots must stay ours (a __del__ set on the class would stand in for a finalizer).
    bool immutable = false;
    std::span<const AttributeSpec> attributes{};
    std::span<const MethodSpec> methods{};
    std::span<const ClassAttributeSpec> class_attributes{};
    std::span<const PyType_Slot> slots{};   // Py_tp_new, Py_tp_repr, Py_tp_str, Py_nb_int, Py_tp_richcompare
    destructor dealloc = nullptr;
    mutable detail::ClassState* state = nullptr;
};

// The class's type object, made on the first call together with its class attributes. The type
// lives until the process ends; the caller gets no reference of its own. On failure returns
// null with RuntimeError "An error occurred while initializing class <name>" set, whose cause is
// the underlying error; nothing is stored, so a later call tries again.
[[nodiscard]] PyTypeObject* get_type_object(const ClassSpec& spec) noexcept;

// As get_type_object, for operations that cannot report the underlying error: prints it and
// raises RuntimeError "failed to create type object for <name>" instead.
[[nodiscard]] PyTypeObject* type_object_or_abandon(const ClassSpec& spec) noexcept;

// The finished class docstring: for a class with a constructor, name + "(a, b=None)" +
// "\n--\n\n" + doc.
[[nodiscard]] const char* class_docstring(const ClassSpec& spec) noexcept;

// The construction slot of every class without a constructor: TypeError "No constructor defined".
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// Whether obj is an instance of the class (or of a Python subclass of it); otherwise raises the
// conversion error "'<type>' object cannot be converted to '<name>'" and returns false.
[[nodiscard]] bool check_instance(PyObject* obj, const ClassSpec& spec) noexcept;

// Allocates an uninitialised instance of `type` through its allocation slot; null with an error
// set on failure.
[[nodiscard]] PyObject* allocate_instance(PyTypeObject* type) noexcept;

template <class T>
struct BoundClass;  // specialised for every native type that has a Python class

template <class T>
concept Bound = requires {
    { BoundClass<T>::spec() } -> std::same_as<const ClassSpec&>;
};

// The layout of every instance. The borrow flag is 0 when free, k for k shared borrows, and all
// bits set while a setter holds the value exclusively.
template <class T>
struct Instance {
    PyObject_HEAD
    T value;
    std::size_t borrow_flag;
};

inline constexpr std::size_t kExclusiveBorrow = std::numeric_limits<std::size_t>::max();

template <class T>
Instance<T>* instance_of(PyObject* obj) noexcept {
    return reinterpret_cast<Instance<T>*>(obj);
}

// Moves `value` into a new instance of `type` (the class's own type, or for a constructor the
// type the interpreter passes, possibly a Python subclass). Null with an error set on failure,
// the value then released.
template <class T>
Ref construct_instance(PyTypeObject* type, T&& value) {
    PyObject* obj = allocate_instance(type);
    if (!obj) return {};
    Instance<T>* instance = instance_of<T>(obj);
    std::construct_at(&instance->value, std::move(value));
    instance->borrow_flag = 0;
    return Ref::steal(obj);
}

// A new instance of T's class holding `value`.
template <Bound T>
Ref new_python_object(T value) {
    PyTypeObject* type = type_object_or_abandon(BoundClass<T>::spec());
    if (!type) return {};
    return construct_instance<T>(type, std::move(value));
}

// The cycle collector's view of a value that holds Python objects, specialised beside its class:
//     template <> struct Collected<Value> {
//         static int traverse(const Value&, visitproc visit, void* arg);  // visits each one held
//         static void clear(Value&);                                       // lets go of them
//     };
// Its class lists traverse_slot<Value> and clear_slot<Value> among its slots; a class with a
// Py_tp_traverse slot is made with Py_TPFLAGS_HAVE_GC. Both run with the interpreter lock held,
// on whichever thread collects: they take no lock whose holders may wait for the interpreter
// lock, and `clear` releases nothing while it holds a lock (a release may run any Python code).
template <class T>
struct Collected;

template <class T>
concept CollectedValue = requires { &Collected<T>::traverse; };

// A value whose Python objects another thread may still call while the collector works (the
// callback table the listener shares) says so in its Collected<T>:
//     static constexpr bool shared_with_another_thread = true;
// and its class lists finalize_slot<Value> among its slots too, and is not subclassable (a
// subclass's __del__ would stand in the finalizer's place). The collector must never clear such
// objects while that thread can still reach them. It runs the finalizers of everything it found
// unreachable before it clears any of it, so finalize_slot lets go of them there (`clear`),
// leaving the other thread nothing to call. Its traverse reports them only while that finalizer
// is still to come: once it has run (the instance was brought back to life), the value holds
// nothing the collector should see.
template <class T>
concept SharedCollectedValue = CollectedValue<T> && requires {
    requires Collected<T>::shared_with_another_thread;
};

// Py_tp_traverse: an instance of a heap type visits its type too. Should a lock fail, what it
// guards goes unvisited: the collector then sees those objects as referenced from outside and
// collects nothing through them.
template <CollectedValue T>
int traverse_slot(PyObject* self, visitproc visit, void* arg) noexcept {
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    if constexpr (SharedCollectedValue<T>) {
        if (PyObject_GC_IsFinalized(self) != 0) return 0;
    }
    try {
        return Collected<T>::traverse(instance_of<T>(self)->value, visit, arg);
    } catch (...) {
        return 0;
    }
}

// Py_tp_clear. Should a lock fail, the value keeps what it holds.
template <CollectedValue T>
int clear_slot(PyObject* self) noexcept {
    try {
        Collected<T>::clear(instance_of<T>(self)->value);
    } catch (...) {
    }
    return 0;
}

// Py_tp_finalize of a value shared with another thread (above). The collector marks an object
// finalized before it calls this; a call of the __del__ Python makes of the slot does not, and
// does nothing. Whatever exception is set stays set.
template <SharedCollectedValue T>
void finalize_slot(PyObject* self) noexcept {
    if (PyObject_GC_IsFinalized(self) == 0) return;
    const PendingErrorKept kept;
    (void)clear_slot<T>(self);
}

// The deallocation slot: releases what the value owns, frees the memory with the object's own
// type's free function, then releases the instance's reference to its type. A collected value's
// instance leaves the collector first, so no collection sees it half torn down.
template <class T>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    if constexpr (CollectedValue<T>) PyObject_GC_UnTrack(self);
    std::destroy_at(&instance_of<T>(self)->value);
    auto free_memory = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_memory(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// A shared borrow of a bound object's value for the length of one call. Empty (false) with a
// Python exception set when obj is not an instance of T's class or is exclusively borrowed.
template <Bound T>
class SharedBorrow {
public:
    explicit SharedBorrow(PyObject* obj) noexcept {
        if (!check_instance(obj, BoundClass<T>::spec())) return;
        Instance<T>* instance = instance_of<T>(obj);
        if (instance->borrow_flag == kExclusiveBorrow) {
            raise(BindingError::AlreadyMutablyBorrowed);
            return;
        }
        ++instance->borrow_flag;
        instance_ = instance;
    }
    ~SharedBorrow() {
        if (instance_) --instance_->borrow_flag;
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

    explicit operator bool() const noexcept { return instance_ != nullptr; }
    const T& value() const noexcept { return instance_->value; }
    const T* operator->() const noexcept { return &instance_->value; }

private:
    Instance<T>* instance_ = nullptr;
};

// The exclusive borrow a setter holds while it changes the value. Empty (false) with a Python
// exception set when obj is not an instance of T's class or is borrowed in any way.
template <Bound T>
class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(PyObject* obj) noexcept {
        if (!check_instance(obj, BoundClass<T>::spec())) return;
        Instance<T>* instance = instance_of<T>(obj);
        if (instance->borrow_flag != 0) {
            raise(BindingError::AlreadyBorrowed);
            return;
        }
        instance->borrow_flag = kExclusiveBorrow;
        instance_ = instance;
    }
    ~ExclusiveBorrow() {
        if (instance_) instance_->borrow_flag = 0;
    }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

    explicit operator bool() const noexcept { return instance_ != nullptr; }
    T& value() const noexcept { return instance_->value; }
    T* operator->() const noexcept { return &instance_->value; }

private:
    Instance<T>* instance_ = nullptr;
};

// A copy of a bound object's value (the order, record, account and enum kinds): the object must
// be an instance of T's class and not exclusively borrowed; the flag is only tested.
template <Bound T>
std::optional<T> copy_from_python(PyObject* obj) {
    if (!check_instance(obj, BoundClass<T>::spec())) return std::nullopt;
    const Instance<T>* instance = instance_of<T>(obj);
    if (instance->borrow_flag == kExclusiveBorrow) {
        raise(BindingError::AlreadyMutablyBorrowed);
        return std::nullopt;
    }
    return instance->value;
}

}  // namespace pymod
