// method_call_error.hpp
//
// Why a gateway call produced no reply: the connection was closed (or closed while the call
// waited), no reply came within the call's time-out, or the caller's thread cut the wait short
// (core/call_interruption.hpp). Carried inside an Error like every other
// error kind; `error.get<MethodCallError>()` tells a caller which one it was.
//
// Thread safety: values.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core::gateway {

enum class MethodCallError { ConnectionClosed, Timeout, Interrupted };

// "ConnectionClosed", "Timeout", "Interrupted".
constexpr std::string_view variant_name(MethodCallError e) {
    switch (e) {
    case MethodCallError::ConnectionClosed: return "ConnectionClosed";
    case MethodCallError::Timeout: return "Timeout";
    case MethodCallError::Interrupted: return "Interrupted";
    }
    return {};  // unreachable: -Wswitch reports a missing case
}

// What the user reads.
constexpr std::string_view text(MethodCallError e) {
    switch (e) {
    case MethodCallError::ConnectionClosed:
        return "Unable to make method calls because underlying connection is closed";
    case MethodCallError::Timeout: return "The event waited for never came";
    case MethodCallError::Interrupted: return "The wait for the reply was interrupted";
    }
    return {};  // unreachable: -Wswitch reports a missing case
}

inline std::string display_text(MethodCallError e) { return std::string(text(e)); }
inline std::string debug_text(MethodCallError e) { return std::string(variant_name(e)); }

}  // namespace sdk_core::gateway
