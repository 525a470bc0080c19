// sdk_call.hpp
//
// The common frame of the trading and query methods of Stock and Accounting: the arguments read
// by the argument frame (arguments.hpp), the core operation run through the SDK's door under the
// SDK mutex only (shared_sdk.hpp), and its outcome wrapped in a CustomReturnType once the mutex
// is let go:
//
//     return run_sdk_method<signatures::kInventories, Accounting, records::Account>(
//         self, args, kwargs, [](sdk_core::TradingSdk& core, records::Account account) {
//             return core.inventories(account);
//         });
//
// Thread safety: wrap_result needs the interpreter lock.
#pragma once

#include <Python.h>

#include <optional>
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

namespace detail {

// The `data` of a successful result: the operation's record moved into a new object of its
// class, or its list of records into a new list of new objects.
template <Bound T>
Ref result_data_to_python(T record) {
    return record_to_python(std::move(record));
}

template <Bound T>
Ref result_data_to_python(std::vector<T> records) {
    return list_to_python(std::move(records));
}

}  // namespace detail

// A new CustomReturnType for the outcome of a core operation: the value as a record object or
// a list of them, or the error's display text. Null with a Python exception set only when the
// objects cannot be made.
template <class T>
[[nodiscard]] PyObject* wrap_result(sdk_core::Result<T> result) {
    if (!result) return return_to_python(py_model::CustomReturn::failure(result.error().text())).release();
    Ref data = detail::result_data_to_python(std::move(*result));
    if (!data) return nullptr;
    return return_to_python(py_model::CustomReturn::success(std::move(data))).release();
}

// The same for what call_sdk returns: null, with the Python exception set, when a Python signal
// handler raised.
template <class T>
[[nodiscard]] PyObject* wrap_result(std::optional<sdk_core::Result<T>> called) {
    if (!called) return nullptr;
    return wrap_result(std::move(*called));
}

// The whole frame of a trading or query method: the argument frame (with_read_arguments), then
// `call(core, values...)` through call_sdk and its outcome wrapped once the SDK mutex is let go.
// With the lock given up, `call` runs without the interpreter lock: it must touch no Python
// object (the values are native copies).
template <const Signature& S, class Owner, class... Ts, class Call>
[[nodiscard]] PyObject* run_sdk_method(PyObject* self, PyObject* args, PyObject* kwargs, Call call,
                                       InterpreterLock lock = InterpreterLock::Kept) {
    return with_read_arguments<S, Owner, Ts...>(self, args, kwargs, [&](SharedBorrow<Owner>& owner, Ts... values) {
        return wrap_result(call_sdk(
            owner->sdk, [&](sdk_core::TradingSdk& core) { return call(core, std::move(values)...); }, lock));
    });
}

}  // namespace pymod
