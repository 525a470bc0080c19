// entry.hpp
//
// entry<Impl>: the C entry point handed to the interpreter for a native function Impl (a method,
// getter, setter or slot). It has Impl's signature, is noexcept, and turns any C++ exception
// into a Python exception, so no exception ever crosses into the interpreter.
//
// Thread safety: the wrapped functions run with the interpreter lock held.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <type_traits>

namespace pymod {

namespace detail {

// The value that tells the interpreter "an exception is set" for each return type we use.
template <class R>
R failure_value() noexcept {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else if constexpr (std::is_void_v<R>) {
        return;
    } else {
        return static_cast<R>(-1);
    }
}

// Sets the Python exception for the exception in flight. Never throws.
void set_error_from_current_exception() noexcept;

template <class F>
struct Entry;

template <class R, class... A>
struct Entry<R (*)(A...)> {
    template <R (*Impl)(A...)>
    static R call(A... a) noexcept {
        try {
            return Impl(a...);
        } catch (...) {
            set_error_from_current_exception();
            return failure_value<R>();
        }
    }
};

template <class R, class... A>
struct Entry<R (*)(A...) noexcept> {
    template <R (*Impl)(A...) noexcept>
    static R call(A... a) noexcept {
        return Impl(a...);
    }
};

}  // namespace detail

template <auto Impl>
inline constexpr auto entry = &detail::Entry<decltype(Impl)>::template call<Impl>;

}  // namespace pymod
