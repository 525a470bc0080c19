// field_table.hpp
//
// The one declaration of a record: its name and its field table. The generic decoder
// (decode.hpp), the generic writer of request records (encode.hpp), the text forms
// (text_form.hpp) and the Python attributes are all driven by it; nothing is hand-written per
// field.
//
// A record is a plain aggregate with a specialisation of RecordTraits:
//
//     struct TAStatus { std::string date; ...; std::optional<std::string> erro; };
//     template <> struct RecordTraits<TAStatus> {
//         static constexpr std::string_view name = "TAStatus";
//         static constexpr auto fields = std::tuple{
//             field("date", "date", &TAStatus::date),
//             field("erro", "erro", &TAStatus::erro, Presence::MayBeAbsent),
//         };
//     };
//
// The tuple's order is the declared order: the array form reads positions in it, missing keys
// are reported in it, the text form lists fields in it. Optional members of RecordTraits:
//     static constexpr std::array<std::string_view, N> text_order{...};  // field names, when the
//         text form lists the fields in another order than the declared one
//     static constexpr std::string_view display_name = "...";  // the name the text forms show,
//         when it is not the name decoding errors use ("struct <name>")
//     static constexpr OptionalStyle optional_style = OptionalStyle::Some;  // request records
//     static constexpr bool tuple_form = true;  // a record of one field, written Name(value)
//         without the field's name (the batch request bodies, which wrap a list)
//
// The kind of a field follows from its member type: std::string (a JSON string), std::int64_t
// and std::int32_t (a JSON integer in range), double (any number), bool, json (any value held
// unchanged), std::optional<T> (null or what T accepts), std::vector<T> (an array of T), and any
// type with RecordTraits (a nested record, object or array form). A member read by a reader
// function (enum codes, numbers held as text) names it: field(..., read_with<&parse_bs_action>).
// Its text is then that of the member type: enums print by variant_name(), found by ADL.
//
// Request records are written, never decoded: their keys are the keys of the parameter object
// and encode.hpp writes them. A field with an empty key is shown in the text form and never
// written. Where a key has its own rule of writing, the field names it (WriteRule below); a batch
// names the keys of its elements with indexed<Keys>, and its fixed keys in
//     static const std::array<FixedKey, N> fixed_keys{...};  // written before the fields
//
// Thread safety: compile-time tables only.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace sdk_core::records {

// Whether a key may be missing.
//   Required:    must be present in an object (null only where the kind accepts it) and at its
//                position in an array.
//   MayBeAbsent: may be missing from an object (the member keeps its default, an empty optional);
//                must still be present, possibly null, at its position in an array.
//   Defaulted:   may be missing from an object and from the end of an array; the member keeps
//                the default of the record's declaration.
enum class Presence { Required, MayBeAbsent, Defaulted };

// How the text form writes a present optional value: bare (reply records) or "Some(...)"
// (request records).
enum class OptionalStyle { Bare, Some };

template <class T>
struct RecordTraits;  // specialised once per record

template <class T>
concept Record = requires {
    { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
    RecordTraits<T>::fields;
};

// The kind of a field whose member type alone tells how to read it.
struct ByMemberType {};

// The kind of a field read by Reader, a function `DecodeResult<X>(const json&)`. X is the member
// type, or T for a std::optional<T> member (null then reads as empty without calling Reader).
template <auto Reader>
struct ReadWith {
    static constexpr auto reader = Reader;
};
template <auto Reader>
inline constexpr ReadWith<Reader> read_with{};

// How the writer treats a field of a request record beyond its member type (encode.hpp).
struct WriteRule {
    // An absent optional: written as JSON null instead of left out.
    bool null_when_absent = false;
    // Written by the record sent alone, left out of the keys of an element of a batch.
    bool alone_only = false;
    // As an element of a batch, an absent optional is written as this text (empty: left out).
    std::string_view batch_absent_text{};
};
inline constexpr WriteRule null_when_absent{.null_when_absent = true};
inline constexpr WriteRule alone_only{.alone_only = true};
constexpr WriteRule batch_absent_as(std::string_view text) { return {.batch_absent_text = text}; }

// The kind of a batch's list field: element i (counted from 1) writes the fields of
// `Keys::fields`, a table over the element type (the element's own RecordTraits, or a table of
// the keys it has only in a batch), each under its key followed by i in decimal.
template <class Keys>
struct IndexedBy {
    using keys_type = Keys;
};
template <class Keys>
inline constexpr IndexedBy<Keys> indexed{};

// A key a batch writes once, with a fixed text.
struct FixedKey {
    std::string_view key;
    std::string_view text;
};

template <class R, class M, class Kind>
struct Field {
    using record_type = R;
    using member_type = M;
    using kind_type = Kind;

    const char* name;        // field name: text form and Python attribute
    std::string_view key;    // JSON key
    M R::*member;
    Presence presence;
    WriteRule write{};

    constexpr const M& get(const R& record) const { return record.*member; }
    constexpr M& get(R& record) const { return record.*member; }
};

template <class R, class M>
constexpr Field<R, M, ByMemberType> field(const char* name, std::string_view key, M R::*member,
                                          Presence presence = Presence::Required) {
    return {name, key, member, presence, {}};
}

template <class R, class M, auto Reader>
constexpr Field<R, M, ReadWith<Reader>> field(const char* name, std::string_view key, M R::*member,
                                              ReadWith<Reader>, Presence presence = Presence::Required) {
    return {name, key, member, presence, {}};
}

template <class R, class M>
constexpr Field<R, M, ByMemberType> field(const char* name, std::string_view key, M R::*member, WriteRule write) {
    return {name, key, member, Presence::Required, write};
}

template <class R, class M, class Keys>
constexpr Field<R, M, IndexedBy<Keys>> field(const char* name, M R::*member, IndexedBy<Keys>) {
    return {name, {}, member, Presence::Required, {}};
}

template <Record T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::fields)>>;

// Calls f(field) for each field of T in declared order.
template <Record T, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fields) { (f(fields), ...); }, RecordTraits<T>::fields);
}

// Calls f(std::integral_constant<std::size_t, I>{}, field) for each field of T in declared order.
template <Record T, class F>
constexpr void for_each_field_indexed(F&& f) {
    [&]<std::size_t... Is>(std::index_sequence<Is...>) {
        (f(std::integral_constant<std::size_t, Is>{}, std::get<Is>(RecordTraits<T>::fields)), ...);
    }(std::make_index_sequence<field_count<T>>{});
}

// Field `from` of another record, held by `member` of R: the same name, key, presence, reader
// and write rule. The member's type must be the field's.
template <class R, class M, class From, class Kind>
constexpr Field<R, M, Kind> field_held_by(const Field<From, M, Kind>& from, M R::*member) {
    return {from.name, from.key, member, from.presence, from.write};
}

// The first sizeof...(M) fields of record From, each held by the member at the same position of
// `members` (field_held_by). For two records that carry the same wire keys (a decoded wire row
// and the record built from it): one table declares the keys, the other takes them.
template <Record From, class R, class... M>
constexpr auto leading_fields_of(M R::*... members) {
    static_assert(sizeof...(M) <= field_count<From>, "more members than From has fields");
    const std::tuple<M R::*...> targets{members...};
    return [&]<std::size_t... Is>(std::index_sequence<Is...>) {
        return std::tuple{field_held_by(std::get<Is>(RecordTraits<From>::fields), std::get<Is>(targets))...};
    }(std::index_sequence_for<M...>{});
}

template <Record T>
constexpr bool is_tuple_form() {
    if constexpr (requires { RecordTraits<T>::tuple_form; }) {
        static_assert(field_count<T> == 1, "a tuple-form record has exactly one field");
        return RecordTraits<T>::tuple_form;
    } else {
        return false;
    }
}

template <Record T>
constexpr OptionalStyle optional_style_of() {
    if constexpr (requires { RecordTraits<T>::optional_style; }) {
        return RecordTraits<T>::optional_style;
    } else {
        return OptionalStyle::Bare;
    }
}

// The name the text forms show.
template <Record T>
constexpr std::string_view display_name_of() {
    if constexpr (requires { RecordTraits<T>::display_name; }) {
        return RecordTraits<T>::display_name;
    } else {
        return RecordTraits<T>::name;
    }
}

// Positions (into the declared order) of the fields in text order. A name in text_order that
// is not a field, or a field left out or named twice, stops the build.
template <Record T>
consteval std::array<std::size_t, field_count<T>> text_positions() {
    constexpr std::size_t n = field_count<T>;
    std::array<std::size_t, n> positions{};
    if constexpr (requires { RecordTraits<T>::text_order; }) {
        std::array<std::string_view, n> names{};
        std::size_t k = 0;
        for_each_field<T>([&](const auto& f) { names[k++] = f.name; });
        static_assert(std::size(RecordTraits<T>::text_order) == n, "text_order must name every field once");
        std::array<bool, n> used{};
        for (std::size_t i = 0; i < n; ++i) {
            bool found = false;
            for (std::size_t j = 0; j < n; ++j) {
                if (names[j] == RecordTraits<T>::text_order[i] && !used[j]) {
                    positions[i] = j;
                    used[j] = true;
                    found = true;
                    break;
                }
            }
            if (!found) throw "text_order names an unknown or repeated field";
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) positions[i] = i;
    }
    return positions;
}

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using value_type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
    using value_type = T;
};

}  // namespace detail

template <class T>
inline constexpr bool is_optional_v = detail::IsOptional<T>::value;
template <class T>
inline constexpr bool is_vector_v = detail::IsVector<T>::value;

}  // namespace sdk_core::records
