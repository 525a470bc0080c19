// core_sdk.hpp
//
// The Python class CoreSDK: one connection to the trading gateway. Constructing it sets up the
// log files, builds the SDK object (which connects at once) and starts the listener thread
// (listener.hpp); its methods log in and out, exchange the market-data token, recover event
// data and set the four callbacks; its attributes `stock` and `accounting` hand out new Stock
// and Accounting objects that share its SDK object. It is the one class Python code may derive
// from.
//
// Thread safety: needs the interpreter lock; the SDK object is reached through call_sdk
// (shared_sdk.hpp), the callback table under its own mutex. The collector may traverse and clear
// a CoreSDK on any thread that holds the interpreter lock, its own listener included.
#pragma once

#include <memory>
#include <string_view>

#include "python/accounting.hpp"
#include "python/callbacks.hpp"
#include "python/class_spec.hpp"
#include "python/listener.hpp"
#include "python/shared_sdk.hpp"
#include "python/stock.hpp"

namespace pymod {

namespace py_model {

// Members are released in reverse order: the SDK object (and with it the connection) last.
struct CoreSdk {
    SharedSdk sdk;
    CallbackTableHold callbacks;
    // The table's handle (callbacks.hpp): replaced by a fresh one when a set_on_* finds that the
    // collector found it. Guarded by the interpreter lock: methods reach the value through a
    // shared borrow.
    mutable Ref callback_handle;
    Stock stock;
    Accounting accounting;
};

}  // namespace py_model

// The only Python object it holds is its callbacks' handle, which reports the callbacks to the
// collector: an object that owns a CoreSDK and sets its own bound methods as callbacks forms a
// cycle through it, which the collector breaks; the CoreSDK then goes, and its connection with
// it, as a dropped one does. Cleared by the collector, it closes its callback table for good
// (callbacks.hpp).
template <>
struct Collected<py_model::CoreSdk> {
    static int traverse(const py_model::CoreSdk& sdk, visitproc visit, void* arg);
    static void clear(py_model::CoreSdk& sdk);
};

template <>
struct BoundClass<py_model::CoreSdk> {
    static constexpr std::string_view name = "CoreSDK";
    static constexpr Kind kind = Kind::Record;  // no parameter takes it
    static const ClassSpec& spec() noexcept;
};

}  // namespace pymod
