// py_model.cpp
#include "python/py_model.hpp"

#include <string>

#include "python/entry.hpp"
#include "records/text_form.hpp"

// The text form of the Python Account: its four texts in declaration order.
template <>
struct sdk_core::records::RecordTraits<pymod::py_model::Account> {
    using Account = pymod::py_model::Account;
    static constexpr std::string_view name = "Account";
    static constexpr auto fields = std::tuple{
        field("name", "name", &Account::name),
        field("branch_no", "branch_no", &Account::branch_no),
        field("account", "account", &Account::account),
        field("account_type", "account_type", &Account::account_type),
    };
};

namespace pymod {

namespace py_model {

CustomReturn CustomReturn::success(Ref data) {
    if (!data) data = Ref::borrow(Py_None);
    return CustomReturn{true, std::move(data), std::nullopt};
}

CustomReturn CustomReturn::failure(std::string message) {
    return CustomReturn{false, Ref::borrow(Py_None), std::move(message)};
}

}  // namespace py_model

namespace {

using py_model::Account;
using py_model::CustomReturn;

Ref to_str(std::string_view text) {
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// A read-only text attribute of a bound class.
template <class T, std::string T::*Field>
PyObject* text_attribute(PyObject* self, void*) {
    SharedBorrow<T> borrow(self);
    if (!borrow) return nullptr;
    return to_str(borrow.value().*Field).release();
}

constexpr AttributeSpec kAccountAttributes[] = {
    {"name", entry<&text_attribute<Account, &Account::name>>},
    {"branch_no", entry<&text_attribute<Account, &Account::branch_no>>},
    {"account", entry<&text_attribute<Account, &Account::account>>},
    {"account_type", entry<&text_attribute<Account, &Account::account_type>>},
};

// str() and repr(): the multi-line text of the account.
PyObject* account_text(PyObject* self) {
    SharedBorrow<Account> borrow(self);
    if (!borrow) return nullptr;
    return to_str(sdk_core::records::to_multiline(borrow.value())).release();
}

const PyType_Slot kAccountSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(entry<&account_text>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<&account_text>)},
};

const ClassSpec kAccountClass{
    .name = "Account",
    .doc = "Account",
    .basic_size = sizeof(Instance<Account>),
    .attributes = kAccountAttributes,
    .slots = kAccountSlots,
    .dealloc = &dealloc<Account>,
};

PyObject* is_success_attribute(PyObject* self, void*) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    return PyBool_FromLong(borrow->is_success ? 1 : 0);
}

PyObject* data_attribute(PyObject* self, void*) {
    SharedBorrow<CustomReturn> borrow(self);
    if (!borrow) return nullptr;
    return borrow->data.share().release();
}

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
    Ref data_text = Ref::steal(PyObject_Str(borrow->data.get()));
    if (!data_text) return nullptr;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(data_text.get(), &size);
    if (!utf8) return nullptr;
    std::string text = "Result {\n  is_success: ";
    text += borrow->is_success ? "True" : "False";
    text += ",\n  message: ";
    text += borrow->message ? *borrow->message : std::string("None");
    text += ",\n  data: ";
    text.append(utf8, static_cast<std::size_t>(size));
    text += "\n}";
    return to_str(text).release();
}

PyObject* result_str(PyObject* self) { return result_text(self); }
PyObject* result_repr(PyObject* self) { return result_text(self); }

constexpr AttributeSpec kCustomReturnAttributes[] = {
    {"is_success", entry<&is_success_attribute>},
    {"data", entry<&data_attribute>},
    {"message", entry<&message_attribute>},
};

const PyType_Slot kCustomReturnSlots[] = {
    {Py_tp_str, reinterpret_cast<void*>(entry<&result_str>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<&result_repr>)},
};

const ClassSpec kCustomReturnClass{
    .name = "CustomReturnType",
    .basic_size = sizeof(Instance<CustomReturn>),
    .attributes = kCustomReturnAttributes,
    .slots = kCustomReturnSlots,
    .dealloc = &dealloc<CustomReturn>,
};

}  // namespace

const ClassSpec& BoundClass<py_model::Account>::spec() noexcept { return kAccountClass; }
const ClassSpec& BoundClass<py_model::CustomReturn>::spec() noexcept { return kCustomReturnClass; }

Ref return_to_python(py_model::CustomReturn result) { return new_python_object(std::move(result)); }

}  // namespace pymod
