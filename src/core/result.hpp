// result.hpp
//
// Result<T>: a value or an error value. Fallible functions return it; exceptions are not used
// for control flow. ASSIGN_OR_RETURN and RETURN_IF_ERROR are the only propagation macros.
#pragma once

#include <expected>
#include <utility>

#include "core/error.hpp"

namespace sdk_core {

template <class T, class E = Error>
using Result = std::expected<T, E>;

// Shorthand for std::unexpected with deduction, for `return fail(Error::message("..."))`.
template <class E>
auto fail(E&& e) {
    return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace sdk_core

#define SDK_CONCAT_INNER_(a, b) a##b
#define SDK_CONCAT_(a, b) SDK_CONCAT_INNER_(a, b)

// ASSIGN_OR_RETURN(decl, expr): evaluates expr (a Result); on error returns its error from the
// enclosing function, else declares `decl` from the value.
#define ASSIGN_OR_RETURN(decl, expr) ASSIGN_OR_RETURN_IMPL_(SDK_CONCAT_(result_, __LINE__), decl, expr)
#define ASSIGN_OR_RETURN_IMPL_(tmp, decl, expr)                   \
    auto tmp = (expr);                                            \
    if (!tmp) return ::std::unexpected(std::move(tmp).error());   \
    decl = std::move(*tmp)

// RETURN_IF_ERROR(expr): evaluates expr (a Result); on error returns its error.
#define RETURN_IF_ERROR(expr)                                                        \
    do {                                                                             \
        auto SDK_CONCAT_(status_, __LINE__) = (expr);                                \
        if (!SDK_CONCAT_(status_, __LINE__))                                         \
            return ::std::unexpected(std::move(SDK_CONCAT_(status_, __LINE__)).error()); \
    } while (false)
