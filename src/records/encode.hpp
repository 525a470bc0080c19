// encode.hpp
//
// The generic writer of request records declared in field_table.hpp: the record's keys added to
// a parameter object, a key written again replacing the earlier value.
//
//   fixed keys: a batch's `fixed_keys` first, as JSON strings.
//   fields:     in declared order, each under its key; a field with an empty key is not written.
//               By member type: a text (and a SecretText's text) as a JSON string, an integer as
//               a JSON integer, an enum as its wire_code() text (found by ADL). An optional is
//               written as its value when present; when absent it is left out, or written as
//               JSON null (WriteRule::null_when_absent).
//   batches:    a list field of kind indexed<Keys> writes, for each element i counted from 1, the
//               fields of Keys::fields under their keys followed by i in decimal, leaving out the
//               fields written only alone and writing an absent optional as its batch text when
//               it has one.
//
// Thread safety: pure functions on the caller's object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "core/secret_text.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

template <Record T>
void encode(const T& record, json::object_t& params);

// ---------------------------------------------------------------------------------------------

namespace detail {

template <class Kind>
struct IsIndexed : std::false_type {};
template <class Keys>
struct IsIndexed<IndexedBy<Keys>> : std::true_type {};

template <class M>
json encode_value(const M& value) {
    if constexpr (std::is_same_v<M, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<M, SecretText>) {
        return value.value;
    } else if constexpr (std::is_same_v<M, std::int32_t> || std::is_same_v<M, std::int64_t>) {
        return value;
    } else if constexpr (std::is_enum_v<M>) {
        return std::string(wire_code(value));
    } else {
        static_assert(sizeof(M) == 0, "no request key kind for this member type");
    }
}

enum class Placement { Alone, InBatch };

template <class F, class R>
void encode_field(const F& f, const R& record, json::object_t& params, std::string_view suffix, Placement placement) {
    using M = typename F::member_type;
    if constexpr (IsIndexed<typename F::kind_type>::value) {
        const M& elements = f.get(record);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const std::string position = std::to_string(i + 1);
            std::apply(
                [&](const auto&... element_fields) {
                    (encode_field(element_fields, elements[i], params, position, Placement::InBatch), ...);
                },
                F::kind_type::keys_type::fields);
        }
    } else {
        if (f.key.empty()) return;
        if (placement == Placement::InBatch && f.write.alone_only) return;
        std::string key;
        key.reserve(f.key.size() + suffix.size());
        key += f.key;
        key += suffix;
        const M& value = f.get(record);
        if constexpr (is_optional_v<M>) {
            if (value) {
                params.insert_or_assign(std::move(key), encode_value(*value));
            } else if (placement == Placement::InBatch && !f.write.batch_absent_text.empty()) {
                params.insert_or_assign(std::move(key), std::string(f.write.batch_absent_text));
            } else if (f.write.null_when_absent) {
                params.insert_or_assign(std::move(key), nullptr);
            }
        } else {
            params.insert_or_assign(std::move(key), encode_value(value));
        }
    }
}

}  // namespace detail

template <Record T>
void encode(const T& record, json::object_t& params) {
    if constexpr (requires { RecordTraits<T>::fixed_keys; }) {
        for (const FixedKey& fixed : RecordTraits<T>::fixed_keys) {
            params.insert_or_assign(std::string(fixed.key), std::string(fixed.text));
        }
    }
    for_each_field<T>([&](const auto& f) { detail::encode_field(f, record, params, {}, detail::Placement::Alone); });
}

}  // namespace sdk_core::records
