// sdk_call.hpp
//
// The common frame of the trading and query methods of Stock and Accounting: the core account
// made from the copied Python account, and the outcome of a core operation wrapped in a
// CustomReturnType:
//
//     auto account = args->read<0, py_model::Account>();           // copied under the interpreter lock
//     auto result = with_sdk(shared, [&](sdk_core::TradingSdk& sdk) {
//         return sdk.inventories(account_to_core(*account));      // under the SDK mutex only
//     });
//     return wrap_result(std::move(result));                       // converted after the mutex is let go
//
// Thread safety: account_to_core touches no Python object and runs on any thread;
// wrap_result needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "python/arguments.hpp"
#include "python/class_spec.hpp"
#include "python/convert.hpp"
#include "python/py_model.hpp"
#include "python/py_ref.hpp"
#include "python/shared_sdk.hpp"
#include "records/account.hpp"

namespace pymod {

// The core account of a copied Python account, field by field.
[[nodiscard]] inline sdk_core::records::Account account_to_core(const py_model::Account& account) {
    return sdk_core::records::Account{.branch_no = account.branch_no,
                                      .account = account.account,
                                      .account_type = account.account_type,
                                      .name = account.name};
}

namespace detail {

template <Bound T>
Ref value_to_python(T record) {
    return record_to_python(std::move(record));
}

template <Bound T>
Ref value_to_python(std::vector<T> records) {
    return list_to_python(std::move(records));
}

}  // namespace detail

// A new CustomReturnType for the outcome of a core operation: the value as a record object or
// a list of them, or the error's display text. Null with a Python exception set only when the
// objects cannot be made.
template <class T>
[[nodiscard]] PyObject* wrap_result(sdk_core::Result<T> result) {
    if (!result) return return_to_python(py_model::CustomReturn::failure(result.error().text())).release();
    Ref data = detail::value_to_python(std::move(*result));
    if (!data) return nullptr;
    return return_to_python(py_model::CustomReturn::success(std::move(data))).release();
}

// The argument frame of a Stock or Accounting method whose arguments are read as Ts... in
// order: match them against S, borrow the `Owner` object (Stock or Accounting), read each
// argument (stopping at the first that fails, its exception set), then return
// `body(owner, values...)`. The interpreter lock is kept throughout.
template <const Signature& S, class Owner, class... Ts, class Body>
[[nodiscard]] PyObject* with_read_arguments(PyObject* self, PyObject* args, PyObject* kwargs, Body body) {
    auto matched = Arguments<S>::match(args, kwargs);
    if (!matched) return nullptr;
    SharedBorrow<Owner> owner(self);
    if (!owner) return nullptr;
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> PyObject* {
        std::tuple<std::optional<Ts>...> values;
        const bool read = ((std::get<I>(values) = matched->template read<I, Ts>()).has_value() && ...);
        if (!read) return nullptr;
        return body(owner, std::move(*std::get<I>(values))...);
    }(std::index_sequence_for<Ts...>{});
}

// The whole frame of a trading or query method: the argument frame above, then
// `call(core, values...)` under the SDK mutex and its outcome wrapped once the mutex is let go.
template <const Signature& S, class Owner, class... Ts, class Call>
[[nodiscard]] PyObject* run_sdk_method(PyObject* self, PyObject* args, PyObject* kwargs, Call call) {
    return with_read_arguments<S, Owner, Ts...>(self, args, kwargs, [&](SharedBorrow<Owner>& owner, Ts... values) {
        return wrap_result(with_sdk(owner->sdk, [&](sdk_core::TradingSdk& core) {
            return call(core, std::move(values)...);
        }));
    });
}

}  // namespace pymod
