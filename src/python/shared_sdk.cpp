// shared_sdk.cpp
#include "python/shared_sdk.hpp"

#include <unistd.h>

#include "gateway/method_call_error.hpp"

namespace pymod {
namespace {

bool door_open(const LockedSdk& sdk) noexcept {
    return sdk.made_in == sdk_core::fork_generation() && !is_exit_under_way_elsewhere();
}

// The deleter of the shared SDK object, run by its last holder.
void release_sdk(LockedSdk* sdk) noexcept {
    if (door_open(*sdk)) {
        delete sdk;
        return;
    }
    // Kept whole until the process ends: nothing of it is released, locked or waited for.
    try {
        sdk_core::keep_until_exit(std::shared_ptr<void>(sdk, [](void*) {}));
    } catch (...) {
        // Out of memory: it stays unreleased all the same.
    }
}

}  // namespace

SharedSdk share_sdk(std::unique_ptr<sdk_core::TradingSdk> created) {
    return SharedSdk(new LockedSdk(std::move(created)), &release_sdk);
}

sdk_core::Result<void> enter(const LockedSdk& sdk) {
    if (door_open(sdk)) return {};
    return sdk_core::fail(sdk_core::Error::from(sdk_core::gateway::MethodCallError::ConnectionClosed));
}

namespace detail {

bool on_main_thread() noexcept {
    // The main thread's id is the process id; a forked child's only thread is its main thread.
    thread_local std::uint64_t known_in = ~std::uint64_t{0};
    thread_local bool is_main = false;
    if (const std::uint64_t generation = sdk_core::fork_generation(); known_in != generation) {
        is_main = gettid() == getpid();
        known_in = generation;
    }
    return is_main;
}

}  // namespace detail
}  // namespace pymod
