// method_call_error.hpp
//
// Why a gateway call produced no reply: the connection was closed (or closed while the call
// waited), or no reply came within the call's time-out. Carried inside an Error like every other
// error kind; `error.get<MethodCallError>()` tells a caller which one it was.
//
// Thread safety: values.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core::gateway {

enum class MethodCallError { ConnectionClosed, Timeout };

// "ConnectionClosed", "Timeout".
constexpr std::string_view variant_name(MethodCallError e) {
    switch (e) {
    case MethodCallError::ConnectionClosed: return "ConnectionClosed";
    case MethodCallError::Timeout: return "Timeout";
    }
    return {};  // unreachable: -Wswitch reports a missing case
}

// What the user reads.
constexpr std::string_view text(MethodCallError e) {
    switch (e) {
    case MethodCallError::ConnectionClosed:
        return "Unable to make method calls because underlying connection is closed";
    case MethodCallError::Timeout: return "The event waited for never came";
    }
    return {};  // unreachable: -Wswitch reports a missing case
}

inline std::string display_text(MethodCallError e) { return std::string(text(e)); }
inline std::string debug_text(MethodCallError e) { return std::string(variant_name(e)); }

}  // namespace sdk_core::gateway
