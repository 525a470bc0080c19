// accounting.hpp
//
// The Python class Accounting: account queries (inventories, gains and losses, settlements,
// maintenance, bank balance) on the SDK object of the CoreSDK that handed it out. Every read of
// CoreSDK.accounting makes a new Accounting; all of them share that CoreSDK's SDK object
// (shared_sdk.hpp) and so its login.
//
// Thread safety: needs the interpreter lock; the SDK object is reached through call_sdk (shared_sdk.hpp).
#pragma once

#include <string_view>

#include "python/class_spec.hpp"
#include "python/shared_sdk.hpp"

namespace pymod {

namespace py_model {

struct Accounting {
    SharedSdk sdk;
};

}  // namespace py_model

template <>
struct BoundClass<py_model::Accounting> {
    static constexpr std::string_view name = "Accounting";
    static constexpr Kind kind = Kind::Record;  // handed out only: no parameter takes it
    static const ClassSpec& spec() noexcept;
};

}  // namespace pymod
