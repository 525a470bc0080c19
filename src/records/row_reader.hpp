// row_reader.hpp
//
// The shared walk of the list readers: find the rows by JSON pointer inside the reply part that
// the operation picked, decode each row as a wire record and turn it into the caller's record.
// Included only by the record families' .cpp files.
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

// How the walk below names the kind it wants of a row: a JSON object.
inline constexpr std::string_view kExpectMap = "a map";

// The wrong-kind text for a rows value that is not an array ("invalid type: map, expected a
// sequence"), as the decoder words it.
inline SdkError rows_not_an_array(const json& rows) {
    return SdkError::response_parse(DecodeError::invalid_type(rows, kExpectSequence).text);
}

// Decodes every element of `rows` as a Row and converts it; the first failing row gives
// ResponseParseError with its decoding text and no list.
template <class Row, class Record>
Result<std::vector<Record>, SdkError> convert_rows(const json::array_t& rows, Record (*convert)(Row)) {
    std::vector<Record> records;
    records.reserve(rows.size());
    for (const json& row : rows) {
        DecodeResult<Row> decoded = decode<Row>(row);
        if (!decoded) return fail(SdkError::response_parse(std::move(decoded.error().text)));
        records.push_back(convert(std::move(*decoded)));
    }
    return records;
}

// EmptyTargetResponseError when `value` is absent or nothing is at `pointer` inside it;
// ResponseParseError when the value there is not an array or a row does not decode.
template <class Row, class Record>
Result<std::vector<Record>, SdkError> read_rows_at(const std::optional<json>& value, std::string_view pointer,
                                                  Record (*convert)(Row)) {
    if (!value) return fail(SdkError::empty_target_response());
    const json* rows = find_at(*value, pointer);
    if (rows == nullptr) return fail(SdkError::empty_target_response());
    if (!rows->is_array()) return fail(rows_not_an_array(*rows));
    return convert_rows(rows->get_ref<const json::array_t&>(), convert);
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
