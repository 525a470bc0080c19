// py_model.hpp
//
// The Python layer's own classes: Account (a login account, handed back as the `account`
// argument of trading and query methods; it holds the core account record itself) and
// CustomReturnType (the result of most methods). Their objects never change after they are made.
//
// Thread safety: everything here needs the interpreter lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "python/class_spec.hpp"
#include "python/py_ref.hpp"
#include "records/account.hpp"

namespace pymod {

namespace py_model {

// The value of a CustomReturnType: is_success True goes with message absent, False with data
// None and a message (the error's own display text).
struct CustomReturn {
    bool is_success = false;
    Ref data;  // never null: None when there is no data
    std::optional<std::string> message;

    static CustomReturn success(Ref data);
    static CustomReturn failure(std::string message);
};

}  // namespace py_model

// A trading account as the logins return it: read-only attributes name, branch_no, account and
// account_type, and its multi-line text in that order.
template <>
struct BoundClass<sdk_core::records::Account> {
    static constexpr std::string_view name = "Account";
    static constexpr Kind kind = Kind::Account;
    static const ClassSpec& spec() noexcept;
};

// Its `data` may be a list the program adds the result itself to: the collector breaks such a
// cycle by setting `data` to None.
template <>
struct Collected<py_model::CustomReturn> {
    static int traverse(const py_model::CustomReturn& result, visitproc visit, void* arg);
    static void clear(py_model::CustomReturn& result);
};

template <>
struct BoundClass<py_model::CustomReturn> {
    static constexpr std::string_view name = "CustomReturnType";
    static constexpr Kind kind = Kind::Record;  // a result only: no parameter takes it
    static const ClassSpec& spec() noexcept;
};

// The account argument of a trading or query method: a copy of the Python Account's texts, or
// nothing with the TypeError "'<type>' object cannot be converted to 'Account'" set.
[[nodiscard]] inline std::optional<sdk_core::records::Account> account_from_python(PyObject* obj) {
    return copy_from_python<sdk_core::records::Account>(obj);
}

// A new CustomReturnType object holding the result; null with an error set on failure.
[[nodiscard]] Ref return_to_python(py_model::CustomReturn result);

}  // namespace pymod
