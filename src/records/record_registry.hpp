// record_registry.hpp
//
// The records that developer tools (record-decode) can decode by name.
//
// Every record is listed once, one line, in registered_records.cpp:
//     record_entry<TAStatus>(),                                   // decoded by decode<T>
//     record_entry<OrderResult, &OrderResult::deserialize>(),     // by the family's own reader
// A central list rather than static registrar objects in each record's file: the linker drops
// an object file of a static library that nothing references, registrar included.
//
// Thread safety: the list is immutable.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/field_table.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {

// A decoding outcome as text: the multi-line text form, or the error's display text.
using TextOutcome = Result<std::string, std::string>;

struct RegisteredRecord {
    std::string_view name;  // the name its text forms show
    TextOutcome (*decode_one)(const json& value);   // one record
    TextOutcome (*decode_list)(const json& value);  // an array of records, as a list text
    TextOutcome (*decode_one_line)(const json& value);  // one record, single-line layout
};

// Every registered record, sorted by name.
std::span<const RegisteredRecord> registered_records();

// The record registered under name, or nullptr.
const RegisteredRecord* find_registered_record(std::string_view name);

// Decodes with the registry: "NAME" gives one record, "list:NAME" an array of them. An unknown
// name gives the error text "unknown record NAME".
TextOutcome decode_registered(std::string_view name, const json& value);

namespace detail {

template <Record T, auto Reader>
TextOutcome decode_one_to_text(const json& value) {
    auto decoded = Reader(value);
    if (!decoded) return fail(display_text(decoded.error()));
    return to_multiline(*decoded);
}

template <Record T, auto Reader>
TextOutcome decode_one_to_line_text(const json& value) {
    auto decoded = Reader(value);
    if (!decoded) return fail(display_text(decoded.error()));
    return to_single_line(*decoded);
}

template <Record T, auto Reader>
TextOutcome decode_list_to_text(const json& value) {
    if (!value.is_array()) return fail(display_text(DecodeError::invalid_type(value, kExpectSequence)));
    std::vector<T> records;
    records.reserve(value.size());
    for (const auto& element : value) {
        auto decoded = Reader(element);
        if (!decoded) return fail(display_text(decoded.error()));
        records.push_back(std::move(*decoded));
    }
    return value_text(records);
}

}  // namespace detail

// Reader: a function `Result<T, E>(const json&)` whose error E has display_text (ADL).
template <Record T, auto Reader = &decode<T>>
constexpr RegisteredRecord record_entry() {
    return {display_name_of<T>(), &detail::decode_one_to_text<T, Reader>, &detail::decode_list_to_text<T, Reader>,
            &detail::decode_one_to_line_text<T, Reader>};
}

}  // namespace sdk_core::records
