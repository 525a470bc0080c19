// reply_rows.hpp
//
// Shared steps of the reply readers that collect rows: finding a part of a reply by one
// pointer step, converting one row into its record (a row that does not decode becomes
// ResponseParseError with the decoder's text) and converting a whole array of rows.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/errors.hpp"

namespace sdk_core::records {

// The value under `key` when `value` is an object holding it (the JSON pointer "/key"); an array
// or a scalar holds nothing under a name. Never throws.
inline const json* find_child(const json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// One row decoded as T; a row that does not decode gives ResponseParseError with the decoder's
// text.
template <class T>
[[nodiscard]] Result<T, SdkError> row_to_record(const json& row) {
    auto decoded = decode<T>(row);
    if (!decoded) return fail(SdkError::response_parse(std::move(decoded.error().text)));
    return std::move(*decoded);
}

// Every row of an array, in order, or the first failing row's error (no partial list). A value
// that is not an array gives ResponseParseError with the decoder's "a sequence" text.
template <class T>
[[nodiscard]] Result<std::vector<T>, SdkError> collect_rows(const json& rows) {
    if (!rows.is_array()) {
        return fail(SdkError::response_parse(DecodeError::invalid_type(rows, kExpectSequence).text));
    }
    std::vector<T> records;
    records.reserve(rows.size());
    for (const json& row : rows) {
        ASSIGN_OR_RETURN(T record, row_to_record<T>(row));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace sdk_core::records
