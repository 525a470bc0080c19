// stock.hpp
//
// The Python class Stock: trading and order queries on the SDK object of the CoreSDK that
// handed it out. Every read of CoreSDK.stock makes a new Stock; all of them share that
// CoreSDK's SDK object (shared_sdk.hpp) and so its login.
//
// Thread safety: needs the interpreter lock; the SDK object is reached through call_sdk (shared_sdk.hpp).
#pragma once

#include <string_view>

#include "python/class_spec.hpp"
#include "python/shared_sdk.hpp"

namespace pymod {

namespace py_model {

struct Stock {
    SharedSdk sdk;
};

}  // namespace py_model

template <>
struct BoundClass<py_model::Stock> {
    static constexpr std::string_view name = "Stock";
    static constexpr Kind kind = Kind::Record;  // handed out only: no parameter takes it
    static const ClassSpec& spec() noexcept;
};

}  // namespace pymod
