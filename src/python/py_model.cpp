// py_model.cpp
#include "python/py_model.hpp"

#include <array>
#include <string>
#include <string_view>

#include "python/entry.hpp"
#include "python/record_classes/record_class.hpp"

namespace pymod {

// The login account: its Python face lists name first, while the record (and its log form) keeps
// branch_no first.
template <>
struct RecordClass<sdk_core::records::Account> {
    // Read-only, so the generated attribute table gives every field a getter and no setter.
    static constexpr Access access = Access::ReadOnly;
    // str() and repr() list the fields in attribute_order below, not in the record's own field
    // order.
    static constexpr TextForm text_form = TextForm::InAttributeOrder;
    static constexpr const char* doc = "Account";
    // Null rather than "": with no docs table here, every attribute reads __doc__ as None.
    static constexpr const char* missing_doc = nullptr;
    // Must name each of the record's fields exactly once, or attribute_positions stops the build;
    // it sets both the attribute table order and the text order.
    static constexpr std::array<std::string_view, 4> attribute_order{"name", "branch_no", "account", "account_type"};
};

namespace py_model {

// A null `data` is replaced by None, which keeps the rule that `data` is never null; `message`
// stays absent.
CustomReturn CustomReturn::success(Ref data) {
    if (!data) data = Ref::borrow(Py_None);
    return CustomReturn{true, std::move(data), std::nullopt};
}

CustomReturn CustomReturn::failure(std::string message) {
    return CustomReturn{false, Ref::borrow(Py_None), std::move(message)};
}

}  // namespace py_model

namespace {

using py_model::CustomReturn;

// PyUnicode_FromStringAndSize decodes the bytes as UTF-8, so bytes that are not valid UTF-8 give a
// null Ref with the decoding error set.
Ref to_str(std::string_view text) {
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyObject* is_success_attribute(PyObject* self, void*) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    return PyBool_FromLong(borrow->is_success ? 1 : 0);
}

// Hands out a new reference to the stored object, not a copy: every read of `data` gives the same
// object.
PyObject* data_attribute(PyObject* self, void*) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    return borrow->data.share().release();
}

// An absent message reads as None; a present one becomes a new str on each read.
PyObject* message_attribute(PyObject* self, void*) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    if (!borrow->message) return Ref::borrow(Py_None).release();
    return to_str(*borrow->message).release();
}

// "Result {\n  is_success: True,\n  message: None,\n  data: <str(data)>\n}"
PyObject* result_text(PyObject* self) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    // PyObject_Str can run the data object's own __str__, so this step can fail and ends the call
    // with its error set.
    Ref data_text = Ref::steal(PyObject_Str(borrow->data.get()));
    if (!data_text) return nullptr;
    Py_ssize_t size = 0;
    // `size` is the byte count, so the data text is appended whole, embedded NUL bytes included.
    const char* utf8 = PyUnicode_AsUTF8AndSize(data_text.get(), &size);
    if (!utf8) return nullptr;
    std::string text = "Result {\n  is_success: ";
    text += borrow->is_success ? "True" : "False";
    text += ",\n  message: ";
    // The message goes in raw, without quotes: failure("bad") shows "message: bad", while an
    // absent message shows "message: None".
    text += borrow->message ? *borrow->message : std::string("None");
    text += ",\n  data: ";
    text.append(utf8, static_cast<std::size_t>(size));
    text += "\n}";
    return to_str(text).release();
}

PyObject* result_str(PyObject* self) { return result_text(self); }
PyObject* result_repr(PyObject* self) { return result_text(self); }

// Getters only, so all three attributes are read-only.
constexpr AttributeSpec kCustomReturnAttributes[] = {
    {"is_success", entry<&is_success_attribute>},
    {"data", entry<&data_attribute>},
    {"message", entry<&message_attribute>},
};

// The traverse and clear slots let the cycle collector reach `data` (see Collected below).
const PyType_Slot kCustomReturnSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(entry<&result_str>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<&result_repr>)},
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse_slot<CustomReturn>)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear_slot<CustomReturn>)},
};

const ClassSpec kCustomReturnClass{
    .name = "CustomReturnType",
    .basic_size = sizeof(Instance<CustomReturn>),
    .attributes = kCustomReturnAttributes,
    .slots = kCustomReturnSlots,
    .dealloc = &dealloc<CustomReturn>,
};

}  // namespace

// Only `data` holds a Python object; `message` is a C++ string and needs no visit.
int Collected<py_model::CustomReturn>::traverse(const py_model::CustomReturn& result, visitproc visit, void* arg) {
    Py_VISIT(result.data.get());
    return 0;
}

// Swapping in None instead of leaving a null keeps the never-null rule, so the getters and
// result_text still work on a cleared object.
void Collected<py_model::CustomReturn>::clear(py_model::CustomReturn& result) {
    // `data` is None before the object it held is released.
    result.data = Ref::borrow(Py_None);
}

const ClassSpec& BoundClass<sdk_core::records::Account>::spec() noexcept {
    return record_class_spec<sdk_core::records::Account>();
}
const ClassSpec& BoundClass<py_model::CustomReturn>::spec() noexcept { return kCustomReturnClass; }

// Takes the result by value and moves it into the new object.
Ref return_to_python(py_model::CustomReturn result) { return new_python_object(std::move(result)); }

}  // namespace pymod
