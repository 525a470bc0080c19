// enums.cpp
#include "python/record_classes/enums.hpp"

#include <string>
#include <type_traits>
#include <vector>

#include "python/entry.hpp"

namespace pymod {
namespace {

namespace records = sdk_core::records;

// The per-class tables a ClassSpec points into, made once from the core enum's variants.
template <class E>
struct EnumTables {
    std::vector<std::string> member_names;
    std::vector<std::string> reprs;  // "<Class>.<member>", indexed by position
    // The class attributes; each pairs a member name with make_member and its index.
    std::vector<ClassAttributeSpec> members;

    EnumTables() {
        // One entry per variant, in all_variants order; that order is the index reprs and members
        // use.
        for (E member : records::all_variants<E>()) {
            member_names.emplace_back(records::variant_name(member));
            reprs.push_back(std::string(BoundClass<E>::name) + "." + member_names.back());
        }
        // A second pass: the c_str() pointers are taken only after member_names has stopped
        // growing, since a reallocation during emplace_back could move short strings and leave
        // earlier pointers dangling.
        for (std::size_t i = 0; i < member_names.size(); ++i) {
            members.push_back({member_names[i].c_str(), &make_member, i});
        }
    }

    // `index` is the variant's position in all_variants; each call makes a new object holding that
    // variant.
    static Ref make_member(std::size_t index) { return new_python_object(records::all_variants<E>()[index]); }
};

template <class E>
const EnumTables<E>& tables() {
    // A function-local static, built on first use and kept for the process; C++ makes its
    // initialisation happen once.
    static const EnumTables<E> made;
    return made;
}

template <class E>
long position(E member) noexcept {
    // The underlying integer value. enum_repr uses it as the index into reprs, so repr relies on
    // each variant's value matching its position in all_variants; .at checks the bound.
    return static_cast<long>(static_cast<std::underlying_type_t<E>>(member));
}

template <class E>
PyObject* enum_repr(PyObject* self) {
    SharedBorrow<E> borrow(self);
    if (!borrow) return nullptr;
    const std::string& text = tables<E>().reprs.at(static_cast<std::size_t>(position(borrow.value())));
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

template <class E>
PyObject* enum_int(PyObject* self) {
    SharedBorrow<E> borrow(self);
    if (!borrow) return nullptr;
    // int() gives the same position that == compares against.
    return PyLong_FromLong(position(borrow.value()));
}

// == and != against an integer (index protocol, signed 64 bits) or a member of the same class;
// NotImplemented for everything else. Never raises.
template <class E>
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering operators get NotImplemented, so Python tries the other operand and, failing that,
    // raises TypeError.
    if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented).release();
    SharedBorrow<E> borrow(self);
    if (!borrow) return nullptr;
    const long long mine = position(borrow.value());
    std::optional<long long> theirs;
    // Takes ints and anything with __index__. A value outside the signed 64-bit range sets an
    // error and leaves `theirs` empty.
    if (Ref index = Ref::steal(PyNumber_Index(other))) {
        const long long value = PyLong_AsLongLong(index.get());
        if (!(value == -1 && PyErr_Occurred())) theirs = value;
    }
    // Drops any error from the index attempt, so the comparison itself never raises.
    PyErr_Clear();
    if (!theirs) {
        PyTypeObject* type = Py_TYPE(self);
        // Only the same class or a subclass counts. A member of a different enum class gets
        // NotImplemented, so it is not equal.
        if (Py_TYPE(other) == type || PyType_IsSubtype(Py_TYPE(other), type)) {
            theirs = position(instance_of<E>(other)->value);
        }
    }
    if (!theirs) return Ref::borrow(Py_NotImplemented).release();
    const bool equal = mine == *theirs;
    // Flips the result for !=: with mine 2, theirs 3 and Py_NE, (false) == (false) gives True.
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

template <class E>
const ClassSpec& enum_class() {
    static const PyType_Slot slots[] = {
        {Py_tp_repr, reinterpret_cast<void*>(entry<&enum_repr<E>>)},
        {Py_nb_int, reinterpret_cast<void*>(entry<&enum_int<E>>)},
        {Py_tp_richcompare, reinterpret_cast<void*>(entry<&enum_richcompare<E>>)},
    };
    // class_attributes points into the process-lifetime tables<E>().members, so the span stays
    // valid.
    static const ClassSpec spec{
        .name = BoundClass<E>::name.data(),
        .basic_size = sizeof(Instance<E>),
        .class_attributes = tables<E>().members,
        .slots = slots,
        .dealloc = &dealloc<E>,
    };
    return spec;
}

}  // namespace

const ClassSpec& BoundClass<records::BSAction>::spec() noexcept { return enum_class<records::BSAction>(); }
const ClassSpec& BoundClass<records::TimeInForce>::spec() noexcept { return enum_class<records::TimeInForce>(); }
const ClassSpec& BoundClass<records::OrderType>::spec() noexcept { return enum_class<records::OrderType>(); }
const ClassSpec& BoundClass<records::PriceType>::spec() noexcept { return enum_class<records::PriceType>(); }
const ClassSpec& BoundClass<records::MarketType>::spec() noexcept { return enum_class<records::MarketType>(); }

}  // namespace pymod
