// decode.hpp
//
// The generic decoder of records declared in field_table.hpp.
//
//   object: the keys present are visited in ascending byte order (the order of json objects),
//           each declared one decoded by its kind, undeclared ones skipped; the first failure
//           in that order is reported. Then the first required key missing, in declared order,
//           is reported as "missing field `key`".
//   array:  position i holds the i-th declared field; the positions decode in declared order
//           and the first failure is reported. A missing position i whose field is not
//           Presence::Defaulted fails there: "invalid length i, expected struct X with N
//           elements". A longer array fails once every field decoded:
//           "invalid length <size>, expected fewer elements in array".
//   other:  "invalid type: <value>, expected struct X".
// A list is an array decoded element by element; the first failing element's text is reported.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

template <Record T>
[[nodiscard]] DecodeResult<T> decode(const json& value);

// A value of member type M decoded by its kind (Kind = ByMemberType or ReadWith<Reader>).
template <class M, class Kind = ByMemberType>
[[nodiscard]] DecodeResult<M> decode_value(const json& value);

// An array of T, element by element ("invalid type: ..., expected a sequence" for a non-array).
template <class T>
[[nodiscard]] DecodeResult<std::vector<T>> decode_list(const json& value);

// What the non-template decoder needs to know of a record.
struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> keys;      // declared order
    std::span<const Presence> presence;          // declared order
    std::span<const std::size_t> keys_by_bytes;  // positions of the keys in ascending byte order
};

// Decodes the value at one field's position into the record; returns the failure, if any.
using FieldDecoder = std::optional<DecodeError> (*)(void* record, const json& value);

// The decoding algorithm itself; fills `record` through `decoders` (declared order).
[[nodiscard]] std::optional<DecodeError> decode_record(void* record, const json& value, const RecordShape& shape,
                                                       std::span<const FieldDecoder> decoders);

// The JSON keys and field decoders of T in declared order, for a reader that spreads one JSON
// object over several parts of a record instead of decoding it by the rules above.
template <Record T>
[[nodiscard]] constexpr std::span<const std::string_view> field_keys();
template <Record T>
[[nodiscard]] constexpr std::span<const FieldDecoder> field_decoders();

// "struct X" and "struct X with N elements" / "... with 1 element".
std::string expected_struct(std::string_view name);
std::string expected_struct_elements(std::string_view name, std::size_t count);

// ---------------------------------------------------------------------------------------------

namespace detail {

template <class T>
struct IsDecodeResult : std::false_type {};
template <class T>
struct IsDecodeResult<DecodeResult<T>> : std::true_type {
    using value_type = T;
};

template <auto Reader>
using ReaderValue = typename IsDecodeResult<std::invoke_result_t<decltype(Reader), const json&>>::value_type;

template <Record T>
struct RecordLayout {
    static constexpr std::size_t n = field_count<T>;

    static constexpr std::array<std::string_view, n> keys = [] {
        std::array<std::string_view, n> k{};
        std::size_t i = 0;
        for_each_field<T>([&](const auto& f) { k[i++] = f.key; });
        return k;
    }();

    static constexpr std::array<Presence, n> presence = [] {
        std::array<Presence, n> p{};
        std::size_t i = 0;
        for_each_field<T>([&](const auto& f) { p[i++] = f.presence; });
        return p;
    }();

    static constexpr std::array<std::size_t, n> keys_by_bytes = [] {
        std::array<std::size_t, n> order{};
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        for (std::size_t i = 1; i < n; ++i) {  // insertion sort: constexpr and tiny
            for (std::size_t j = i; j > 0 && keys[order[j]] < keys[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
        }
        for (std::size_t i = 1; i < n; ++i) {
            if (keys[order[i]] == keys[order[i - 1]]) throw "a JSON key is declared twice";
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (keys[i].empty()) throw "a decoded record needs a JSON key for every field";
        }
        return order;
    }();

    template <std::size_t I>
    static std::optional<DecodeError> decode_field(void* record, const json& value) {
        const auto& f = std::get<I>(RecordTraits<T>::fields);
        using F = std::remove_cvref_t<decltype(f)>;
        auto decoded = decode_value<typename F::member_type, typename F::kind_type>(value);
        if (!decoded) return std::move(decoded).error();
        static_cast<T*>(record)->*f.member = std::move(*decoded);
        return std::nullopt;
    }

    static constexpr std::array<FieldDecoder, n> decoders = []<std::size_t... Is>(std::index_sequence<Is...>) {
        return std::array<FieldDecoder, n>{&decode_field<Is>...};
    }(std::make_index_sequence<n>{});

    static constexpr RecordShape shape{RecordTraits<T>::name, keys, presence, keys_by_bytes};
};

}  // namespace detail

template <Record T>
constexpr std::span<const std::string_view> field_keys() {
    return detail::RecordLayout<T>::keys;
}

template <Record T>
constexpr std::span<const FieldDecoder> field_decoders() {
    return detail::RecordLayout<T>::decoders;
}

template <Record T>
DecodeResult<T> decode(const json& value) {
    using Shape = detail::RecordLayout<T>;
    T record{};
    if (auto failure = decode_record(&record, value, Shape::shape, Shape::decoders)) return fail(std::move(*failure));
    return record;
}

template <class T>
DecodeResult<std::vector<T>> decode_list(const json& value) {
    if (!value.is_array()) return fail(DecodeError::invalid_type(value, kExpectSequence));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto decoded = decode_value<T>(element);
        if (!decoded) return fail(std::move(decoded).error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

template <class M, class Kind>
DecodeResult<M> decode_value(const json& value) {
    if constexpr (!std::is_same_v<Kind, ByMemberType>) {
        constexpr auto reader = Kind::reader;
        using X = detail::ReaderValue<reader>;
        if constexpr (std::is_same_v<X, M>) {
            return reader(value);
        } else if constexpr (is_optional_v<M>) {
            static_assert(std::is_same_v<X, typename M::value_type>, "the reader does not yield the member type");
            if (value.is_null()) return M{};
            auto decoded = reader(value);
            if (!decoded) return fail(std::move(decoded).error());
            return M{std::move(*decoded)};
        } else {
            static_assert(is_vector_v<M> && std::is_same_v<X, typename M::value_type>,
                          "the reader does not yield the member type");
            if (!value.is_array()) return fail(DecodeError::invalid_type(value, kExpectSequence));
            M out;
            for (const auto& element : value) {
                auto decoded = reader(element);
                if (!decoded) return fail(std::move(decoded).error());
                out.push_back(std::move(*decoded));
            }
            return out;
        }
    } else if constexpr (std::is_same_v<M, std::string>) {
        return read_string(value);
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
        return read_i64(value);
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
        return read_i32(value);
    } else if constexpr (std::is_same_v<M, double>) {
        return read_f64(value);
    } else if constexpr (std::is_same_v<M, bool>) {
        return read_bool(value);
    } else if constexpr (std::is_same_v<M, json>) {
        return value;
    } else if constexpr (is_optional_v<M>) {
        if (value.is_null()) return M{};
        auto decoded = decode_value<typename M::value_type>(value);
        if (!decoded) return fail(std::move(decoded).error());
        return M{std::move(*decoded)};
    } else if constexpr (is_vector_v<M>) {
        return decode_list<typename M::value_type>(value);
    } else if constexpr (Record<M>) {
        return decode<M>(value);
    } else {
        static_assert(sizeof(M) == 0, "no decoding kind for this member type; name a reader with read_with<>");
    }
}

}  // namespace sdk_core::records
