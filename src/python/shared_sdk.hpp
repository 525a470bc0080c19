// shared_sdk.hpp
//
// The SDK object of one CoreSDK behind the SDK mutex, shared by the CoreSDK and by every Stock
// and Accounting object it hands out. The SDK object goes (and its connection with it) when the
// last of them is released.
//
// A method copies its arguments into native values while it holds the interpreter lock, runs
// its core call through `with_sdk` and converts the result after `with_sdk` has returned:
//
//     auto result = with_sdk(shared, [&](sdk_core::TradingSdk& sdk) { return sdk.logout(); });
//
// Thread safety: `with_sdk` may be called from any thread.
// Locking: the SDK mutex comes after the interpreter lock and before the connector mutex.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "sdk/trading_sdk.hpp"

namespace pymod {

struct LockedSdk {
    explicit LockedSdk(std::unique_ptr<sdk_core::TradingSdk> created) : sdk(std::move(created)) {}

    std::mutex mutex;  // the SDK mutex: guards sdk
    std::unique_ptr<sdk_core::TradingSdk> sdk;
};

using SharedSdk = std::shared_ptr<LockedSdk>;

// Runs `call(sdk)` under the SDK mutex and returns what it returns.
template <class Call>
decltype(auto) with_sdk(const SharedSdk& shared, Call&& call) {
    std::lock_guard lock(shared->mutex);
    return std::forward<Call>(call)(*shared->sdk);
}

}  // namespace pymod
