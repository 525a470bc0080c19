// reply_rows.hpp
//
// The shared walk of the reply readers that collect rows: find the rows by JSON pointer inside
// the reply part that the operation picked, and read each row with the record's own row reader
// (its field table, or a reader that decodes a wire row and turns it into the caller's record).
// A row that does not read becomes ResponseParseError with the reader's text. Also the walk that
// picks the first row of one kind out of a list. Included only by the record families' .cpp files
// (and their tests).
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/errors.hpp"
#include "records/reply_pointer.hpp"

namespace sdk_core::records {

// How the walks below name the kind they want of a row: a JSON object.
inline constexpr std::string_view kExpectMap = "a map";

// Reads one row as T: `&decode<T>` for a record read by its field table, or the family's own
// reader (`&RealizedData::deserialize`, ...).
template <class T>
using RowReader = DecodeResult<T> (*)(const json& row);

// One row read by `read_row`; a row that does not read gives ResponseParseError with the
// reader's text.
template <class T>
[[nodiscard]] Result<T, SdkError> row_to_record(const json& row, RowReader<T> read_row) {
    DecodeResult<T> record = read_row(row);
    if (!record) return fail(SdkError::response_parse(std::move(record.error().text)));
    return std::move(*record);
}

// Every row of an array, in order, or the first failing row's error (no partial list). A value
// that is not an array gives ResponseParseError with the decoder's wrong-kind text ("invalid
// type: map, expected a sequence").
template <class T>
[[nodiscard]] Result<std::vector<T>, SdkError> collect_rows(const json& rows, RowReader<T> read_row) {
    if (!rows.is_array()) {
        return fail(SdkError::response_parse(DecodeError::invalid_type(rows, kExpectSequence).text));
    }
    std::vector<T> records;
    records.reserve(rows.size());
    for (const json& row : rows.get_ref<const json::array_t&>()) {
        ASSIGN_OR_RETURN(T record, row_to_record(row, read_row));
        records.push_back(std::move(record));
    }
    return records;
}

// EmptyTargetResponseError when `value` is absent or nothing is at `pointer` inside it;
// otherwise collect_rows on what is there.
template <class T>
[[nodiscard]] Result<std::vector<T>, SdkError> read_rows_at(const std::optional<json>& value, std::string_view pointer,
                                                           RowReader<T> read_row) {
    if (!value) return fail(SdkError::empty_target_response());
    const json* rows = find_at(*value, pointer);
    if (rows == nullptr) return fail(SdkError::empty_target_response());
    return collect_rows(*rows, read_row);
}

// The outcome of walking a list for the first row of one kind: the record, or none when no row
// was selected, or the decoder's text of the first malformed row or selection key.
template <class Record>
using SelectedRow = DecodeResult<std::optional<Record>>;

// Walks `rows` in order. Every row must be an object holding `key`, read by `read_key`;
// `is_selected(key value)` picks the rows that are decoded as Record. Every selected row is
// decoded (a later one can still fail the walk); the first is the result.
template <class Record, class ReadKey, class IsSelected>
SelectedRow<Record> first_selected_row(const json& rows, std::string_view key, ReadKey read_key,
                                       IsSelected is_selected) {
    if (!rows.is_array()) return fail(DecodeError::invalid_type(rows, kExpectSequence));
    std::optional<Record> first;
    for (const json& row : rows.get_ref<const json::array_t&>()) {
        if (!row.is_object()) return fail(DecodeError::invalid_type(row, kExpectMap));
        const auto& object = row.get_ref<const json::object_t&>();
        auto selector = object.find(key);
        if (selector == object.end()) return fail(DecodeError::missing_field(key));
        ASSIGN_OR_RETURN(auto selector_value, read_key(selector->second));
        if (!is_selected(selector_value)) continue;
        ASSIGN_OR_RETURN(Record record, decode<Record>(row));
        if (!first) first = std::move(record);
    }
    return first;
}

}  // namespace sdk_core::records
