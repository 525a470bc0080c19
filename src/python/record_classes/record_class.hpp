// record_class.hpp
//
// The generator of record classes: from a record's field table (records/field_table.hpp) it
// makes one getter per field, a setter per field for writable classes, the attribute table and
// the class's ClassSpec. What the field table does not know lives in one small declaration per
// class, RecordClass<T>, in the file that defines the class:
//
//     template <> struct RecordClass<OrderResult> {
//         static constexpr Access access = Access::ReadWrite;        // setters on every field
//         static constexpr TextForm text_form = TextForm::Own;       // str() and repr()
//         static constexpr AttributeDoc docs[] = {{"date", "日期 v"}};  // optional; else ""
//         static constexpr std::array<std::string_view, 11> attribute_order{...};  // optional
//         static constexpr const char* doc = "...";                  // optional class docstring
//         static constexpr const char* missing_doc = nullptr;        // optional: the docstring of an
//             attribute not in docs ("" unless given; null reads __doc__ None)
//     };
//     template struct RecordBinding<OrderResult>;                    // emits its spec()
//
// Field kinds in Python: a text is a str; an integer an int; a double a float; a bool True or
// False; an enum a new enum object on every read; an empty optional None; a nested record a new
// object of its class holding a copy; a list a new list of new objects. A setter converts the
// new value first (which may run Python code: __index__, __float__) and only then takes the
// exclusive borrow, so no Python code runs while the record is being changed. None makes an
// optional field absent and is refused elsewhere; `del obj.attr` raises AttributeError "can't
// delete attribute". A failed conversion leaves the field unchanged.
//
// Include only in the files that declare record classes: it is template-heavy.
//
// Thread safety: everything runs with the interpreter lock held.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/arguments.hpp"
#include "python/binding_error.hpp"
#include "python/class_spec.hpp"
#include "python/entry.hpp"
#include "python/py_ref.hpp"
#include "python/record_classes/enums.hpp"
#include "python/record_classes/record_classes.hpp"
#include "records/field_table.hpp"
#include "records/text_form.hpp"

namespace pymod {

enum class Access { ReadOnly, ReadWrite };

// Own: str() and repr() both give the record's multi-line text. InAttributeOrder: the same
// text with the fields in attribute order (a class whose Python face lists the fields otherwise
// than the record's text form). Default: the interpreter's default object text (class name and
// address).
enum class TextForm { Default, Own, InAttributeOrder };

struct AttributeDoc {
    std::string_view name;  // a field name
    const char* doc;
};

template <class T>
struct RecordClass;  // specialised once per record class

// ---------------------------------------------------------------------------------------------
// Values to Python and back

// A new Python value made from (a copy of) a stored field value, for the getters; null with an
// error set on failure.
template <class M>
Ref field_to_python(const M& value) {
    namespace records = sdk_core::records;
    if constexpr (std::is_same_v<M, std::string>) {
        return Ref::steal(PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size())));
    } else if constexpr (std::is_same_v<M, bool>) {
        return Ref::steal(PyBool_FromLong(value ? 1 : 0));
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
        return Ref::steal(PyLong_FromLong(static_cast<long>(value)));
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        return Ref::steal(PyLong_FromLongLong(static_cast<long long>(value)));
    } else if constexpr (std::is_same_v<M, double>) {
        return Ref::steal(PyFloat_FromDouble(value));
    } else if constexpr (std::is_enum_v<M>) {
        return enum_to_python(value);
    } else if constexpr (records::is_optional_v<M>) {
        if (!value) return Ref::borrow(Py_None);
        return field_to_python(*value);
    } else if constexpr (records::is_vector_v<M>) {
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(value.size())));
        if (!list) return {};
        for (std::size_t i = 0; i < value.size(); ++i) {
            Ref element = field_to_python(value[i]);
            if (!element) return {};  // the list and the elements made so far go with it
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), element.release());
        }
        return list;
    } else if constexpr (Bound<M>) {
        return new_python_object(M(value));
    } else {
        static_assert(sizeof(M) == 0, "no Python value for this field type");
    }
}

// The field value a Python value gives; nothing with the conversion's error set on failure.
template <class M>
std::optional<M> value_from_python(PyObject* obj) {
    namespace records = sdk_core::records;
    if constexpr (std::is_same_v<M, std::string>) {
        return read_text(obj);
    } else if constexpr (std::is_same_v<M, bool>) {
        return read_flag(obj);
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
        return read_int32(obj);
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        return read_int64(obj);
    } else if constexpr (std::is_same_v<M, double>) {
        return read_float(obj);
    } else if constexpr (std::is_enum_v<M> && Bound<M>) {
        return copy_from_python<M>(obj);
    } else if constexpr (records::is_optional_v<M>) {
        if (obj == Py_None) return std::optional<M>(std::in_place);  // present: an absent value
        auto inner = value_from_python<typename M::value_type>(obj);
        if (!inner) return std::nullopt;
        return std::optional<M>(std::in_place, std::move(*inner));
    } else {
        static_assert(sizeof(M) == 0, "fields of this type cannot be set from Python");
    }
}

// ---------------------------------------------------------------------------------------------
// Getters, setters and the text slot

template <class T, std::size_t I>
inline constexpr const auto& kField = std::get<I>(sdk_core::records::RecordTraits<T>::fields);

template <class T, std::size_t I>
PyObject* get_attribute(PyObject* self, void*) {
    SharedBorrow<T> borrow(self);
    if (!borrow) return nullptr;
    return field_to_python(kField<T, I>.get(borrow.value())).release();
}

template <class T, std::size_t I>
int set_attribute(PyObject* self, PyObject* value, void*) {
    if (!value) {
        raise(BindingError::CannotDelete);
        return -1;
    }
    using M = typename std::remove_cvref_t<decltype(kField<T, I>)>::member_type;
    std::optional<M> converted = value_from_python<M>(value);
    if (!converted) return -1;
    ExclusiveBorrow<T> borrow(self);
    if (!borrow) return -1;
    kField<T, I>.get(borrow.value()) = std::move(*converted);
    return 0;
}

namespace detail {
template <class T>
consteval std::array<std::size_t, sdk_core::records::field_count<T>> attribute_positions();
}  // namespace detail

template <class T>
PyObject* record_text(PyObject* self) {
    SharedBorrow<T> borrow(self);
    if (!borrow) return nullptr;
    std::string text;
    if constexpr (RecordClass<T>::text_form == TextForm::InAttributeOrder) {
        text = sdk_core::records::to_multiline_in_order(borrow.value(), detail::attribute_positions<T>());
    } else {
        text = sdk_core::records::to_multiline(borrow.value());
    }
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// ---------------------------------------------------------------------------------------------
// The attribute table

namespace detail {

template <class T>
inline constexpr std::size_t kFieldCount = sdk_core::records::field_count<T>;

template <class T>
consteval std::array<std::string_view, kFieldCount<T>> field_names() {
    std::array<std::string_view, kFieldCount<T>> names{};
    std::size_t k = 0;
    sdk_core::records::for_each_field<T>([&](const auto& f) { names[k++] = f.name; });
    return names;
}

// Field positions in Python attribute order. An order that names an unknown field, leaves one
// out or names one twice stops the build.
template <class T>
consteval std::array<std::size_t, sdk_core::records::field_count<T>> attribute_positions() {
    constexpr std::size_t n = kFieldCount<T>;
    std::array<std::size_t, n> positions{};
    if constexpr (requires { RecordClass<T>::attribute_order; }) {
        static_assert(std::size(RecordClass<T>::attribute_order) == n, "attribute_order must name every field once");
        const auto names = field_names<T>();
        std::array<bool, n> used{};
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = 0;
            while (j < n && (names[j] != RecordClass<T>::attribute_order[i] || used[j])) ++j;
            if (j == n) throw "attribute_order names an unknown or repeated field";
            used[j] = true;
            positions[i] = j;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) positions[i] = i;
    }
    return positions;
}

// Whether every docstring names a field.
template <class T>
consteval bool docs_name_fields() {
    if constexpr (requires { RecordClass<T>::docs; }) {
        const auto names = field_names<T>();
        for (const AttributeDoc& d : RecordClass<T>::docs) {
            bool found = false;
            for (std::string_view name : names) found = found || name == d.name;
            if (!found) return false;
        }
    }
    return true;
}

template <class T>
consteval const char* attribute_doc(std::string_view name) {
    if constexpr (requires { RecordClass<T>::docs; }) {
        for (const AttributeDoc& d : RecordClass<T>::docs) {
            if (d.name == name) return d.doc;
        }
    }
    if constexpr (requires { RecordClass<T>::missing_doc; }) return RecordClass<T>::missing_doc;
    return "";
}

template <class T, std::size_t I>
consteval AttributeSpec attribute_spec() {
    setter set = nullptr;
    if constexpr (RecordClass<T>::access == Access::ReadWrite) set = entry<&set_attribute<T, I>>;
    return AttributeSpec{kField<T, I>.name, entry<&get_attribute<T, I>>, set, attribute_doc<T>(kField<T, I>.name)};
}

template <class T>
consteval const char* class_doc() {
    if constexpr (requires { RecordClass<T>::doc; }) {
        return RecordClass<T>::doc;
    } else {
        return "";
    }
}

template <class T>
struct AttributeTable {
    static_assert(docs_name_fields<T>(), "a docstring names no field");
    static constexpr auto positions = attribute_positions<T>();
    static constexpr auto table = []<std::size_t... K>(std::index_sequence<K...>) {
        return std::array<AttributeSpec, kFieldCount<T>>{attribute_spec<T, positions[K]>()...};
    }(std::make_index_sequence<kFieldCount<T>>{});
};

}  // namespace detail

// The class of record type T, made from its field table and RecordClass<T>.
template <class T>
const ClassSpec& record_class_spec() noexcept {
    static const PyType_Slot text_slots[] = {
        {Py_tp_str, reinterpret_cast<void*>(entry<&record_text<T>>)},
        {Py_tp_repr, reinterpret_cast<void*>(entry<&record_text<T>>)},
    };
    static const ClassSpec spec{
        .name = BoundClass<T>::name.data(),
        .doc = detail::class_doc<T>(),
        .basic_size = sizeof(Instance<T>),
        .attributes = detail::AttributeTable<T>::table,
        .slots = RecordClass<T>::text_form == TextForm::Default ? std::span<const PyType_Slot>()
                                                                : std::span<const PyType_Slot>(text_slots),
        .dealloc = &dealloc<T>,
    };
    return spec;
}

template <class T>
const ClassSpec& RecordBinding<T>::spec() noexcept {
    return record_class_spec<T>();
}

}  // namespace pymod
