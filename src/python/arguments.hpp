// arguments.hpp
//
// Reading Python arguments into native values. A callable matches its positional and keyword
// arguments against its parameter table (signatures.hpp), then reads each parameter by its kind:
//
//     auto args = Arguments<signatures::kOrderNew>::match(positional, keywords);
//     if (!args) return nullptr;
//     std::optional<BSAction> buy_sell = args->read<0, BSAction>();
//     if (!buy_sell) return nullptr;
//
// The native type asked for must fit the parameter's kind (and class); a mismatch does not
// compile. Every value read is a copy; the Python objects are neither kept nor changed. A
// TypeError raised while reading a parameter is replaced by "argument '<name>': <text>"; other
// exceptions (borrow conflicts, OverflowError, UnicodeEncodeError) pass unchanged.
//
// Thread safety: all of it runs on the calling thread with the interpreter lock held.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/class_spec.hpp"
#include "python/parameter.hpp"
#include "python/py_ref.hpp"

namespace pymod {

// Matches the interpreter's positional tuple and keyword dictionary (possibly null) to the
// parameters. On success every slot of `out` holds a borrowed object, or null for an optional
// parameter that was omitted or given None. On failure raises the TypeError and returns false.
[[nodiscard]] bool match_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                                   std::span<PyObject*, kMaxParameters> out) noexcept;

// Replaces a pending exception whose type is exactly TypeError by TypeError
// "argument '<name>': <its text>", keeping its cause; leaves every other exception alone.
void apply_argument_prefix(const char* name) noexcept;

// The readers of the plain kinds, without argument prefix (attribute setters use them as they
// are). Each returns nothing with a Python exception set on failure.
[[nodiscard]] std::optional<std::string> read_text(PyObject* obj);
[[nodiscard]] std::optional<std::int64_t> read_int64(PyObject* obj);
[[nodiscard]] std::optional<std::int32_t> read_int32(PyObject* obj);
[[nodiscard]] std::optional<double> read_float(PyObject* obj);
[[nodiscard]] std::optional<bool> read_flag(PyObject* obj);

namespace detail {

// For a sequence argument: refuses a str ("Can't extract `str` to `Vec`") and non-sequences
// (conversion error for "Sequence"), then returns a new iterator over obj; null with an error
// set otherwise. `size_hint` receives the reported length, or 0 when it cannot be had.
[[nodiscard]] Ref sequence_iterator(PyObject* obj, std::size_t& size_hint) noexcept;

}  // namespace detail

inline constexpr std::size_t kMaxReserve = 4096;

// The elements of a sequence argument, each copied out of an object of T's class.
template <Bound T>
std::optional<std::vector<T>> read_sequence(PyObject* obj) {
    std::size_t size_hint = 0;
    Ref iterator = detail::sequence_iterator(obj, size_hint);
    if (!iterator) return std::nullopt;
    std::vector<T> copies;
    copies.reserve(std::min<std::size_t>(size_hint, kMaxReserve));  // a length is only a hint
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
        std::optional<T> copy = copy_from_python<T>(item.get());
        if (!copy) return std::nullopt;
        copies.push_back(std::move(*copy));
    }
    if (PyErr_Occurred()) return std::nullopt;
    return copies;
}

// Reader<T>: which kinds can be read into T, and how. `obj` is null for an absent parameter.
template <class T>
struct Reader;

template <>
struct Reader<std::string> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Text; }
    static std::optional<std::string> read(PyObject* obj) { return read_text(obj); }
};

template <>
struct Reader<std::optional<std::string>> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::OptionalText; }
    static std::optional<std::optional<std::string>> read(PyObject* obj) {
        if (!obj) return std::optional<std::string>();
        std::optional<std::string> text = read_text(obj);
        if (!text) return std::nullopt;
        return text;
    }
};

template <>
struct Reader<bool> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Flag || p.kind == Kind::OptionalFlag; }
    static std::optional<bool> read(PyObject* obj) { return obj ? read_flag(obj) : std::optional<bool>(false); }
};

template <>
struct Reader<std::int64_t> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Int64; }
    static std::optional<std::int64_t> read(PyObject* obj) { return read_int64(obj); }
};

template <>
struct Reader<std::int32_t> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Int32; }
    static std::optional<std::int32_t> read(PyObject* obj) { return read_int32(obj); }
};

template <>
struct Reader<double> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Float; }
    static std::optional<double> read(PyObject* obj) { return read_float(obj); }
};

template <>
struct Reader<Ref> {
    static constexpr bool accepts(const Parameter& p) { return p.kind == Kind::Any; }
    static std::optional<Ref> read(PyObject* obj) { return Ref::borrow(obj); }
};

template <Bound T>
struct Reader<T> {
    static constexpr bool accepts(const Parameter& p) {
        return p.kind == BoundClass<T>::kind && p.class_name == BoundClass<T>::name;
    }
    static std::optional<T> read(PyObject* obj) { return copy_from_python<T>(obj); }
};

template <Bound T>
struct Reader<std::optional<T>> {
    static constexpr bool accepts(const Parameter& p) {
        return p.kind == Kind::OptionalEnum && BoundClass<T>::kind == Kind::Enum && p.class_name == BoundClass<T>::name;
    }
    static std::optional<std::optional<T>> read(PyObject* obj) {
        if (!obj) return std::optional<T>();
        std::optional<T> value = copy_from_python<T>(obj);
        if (!value) return std::nullopt;
        return value;
    }
};

template <Bound T>
struct Reader<std::vector<T>> {
    static constexpr bool accepts(const Parameter& p) {
        return p.kind == Kind::Sequence && p.class_name == BoundClass<T>::name;
    }
    static std::optional<std::vector<T>> read(PyObject* obj) { return read_sequence<T>(obj); }
};

// The matched arguments of one call of the callable described by S.
template <const Signature& S>
class Arguments {
public:
    static_assert(S.parameters.size() <= kMaxParameters);

    // Null with the TypeError set when the arguments do not match the parameters.
    static std::optional<Arguments> match(PyObject* args, PyObject* kwargs) noexcept {
        Arguments matched;
        if (!match_arguments(S, args, kwargs, matched.values_)) return std::nullopt;
        return matched;
    }

    // Reads parameter I as T (see Reader); nothing with the exception set on failure.
    template <std::size_t I, class T>
    std::optional<T> read() const {
        static_assert(I < S.parameters.size(), "no such parameter");
        static_assert(Reader<T>::accepts(S.parameters[I]), "the native type does not fit the parameter's kind");
        std::optional<T> value = Reader<T>::read(values_[I]);
        if (!value) apply_argument_prefix(S.parameters[I].name);
        return value;
    }

    // The object given for parameter I, borrowed; null when an optional parameter is absent.
    PyObject* object(std::size_t i) const noexcept { return values_[i]; }

private:
    Arguments() = default;
    std::array<PyObject*, kMaxParameters> values_{};
};

namespace detail {

// Reads parameter I of `matched` as the I-th of Ts..., in parameter order, stopping at the first
// that fails (its exception set, null returned); then returns body(values...).
template <const Signature& S, class... Ts, class Body>
PyObject* read_in_order(const Arguments<S>& matched, Body&& body) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> PyObject* {
        std::tuple<std::optional<Ts>...> values;
        const bool read = ((std::get<I>(values) = matched.template read<I, Ts>()).has_value() && ...);
        if (!read) return nullptr;
        return body(std::move(*std::get<I>(values))...);
    }(std::index_sequence_for<Ts...>{});
}

}  // namespace detail

// The argument frame of every method and constructor: match the arguments against S, take a
// shared borrow of self as an `Owner` (for a method; `Owner` void for a constructor, which has
// no self), read the arguments as Ts... in parameter order, stopping at the first that fails
// (its exception set), then return body(owner, values...), or body(values...) for a
// constructor. The interpreter lock is held throughout; the borrow ends when this returns.
//
//     return with_read_arguments<signatures::kMarginQuota, Stock, records::Account, std::string>(
//         self, args, kwargs, [](SharedBorrow<Stock>& stock, records::Account account, std::string symbol) {...});
template <const Signature& S, class Owner, class... Ts, class Body>
[[nodiscard]] PyObject* with_read_arguments(PyObject* self, PyObject* args, PyObject* kwargs, Body body) {
    std::optional<Arguments<S>> matched = Arguments<S>::match(args, kwargs);
    if (!matched) return nullptr;
    if constexpr (std::is_void_v<Owner>) {
        return detail::read_in_order<S, Ts...>(*matched, body);
    } else {
        SharedBorrow<Owner> owner(self);
        if (!owner) return nullptr;
        return detail::read_in_order<S, Ts...>(*matched,
                                               [&](Ts... values) { return body(owner, std::move(values)...); });
    }
}

// The frame above for a constructor (a Py_tp_new slot): nothing to borrow.
template <const Signature& S, class... Ts, class Body>
[[nodiscard]] PyObject* with_constructor_arguments(PyObject* args, PyObject* kwargs, Body body) {
    return with_read_arguments<S, void, Ts...>(nullptr, args, kwargs, std::move(body));
}

}  // namespace pymod
