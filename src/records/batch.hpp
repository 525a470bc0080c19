// batch.hpp
//
// One row of the batch-list reply: a batch of orders sent together, known to the gateway by its
// batch sequence number. The batch-detail call sends `date` and `batch_seq_no` back.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "records/enums.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// Every key is required and must not be null.
struct BatchResult {
    std::int32_t function_type = 0;  // "_oxtp", the raw request-kind code, not a FunctionType
    std::string date;                // "date"
    std::string branch_no;           // "comp", a number held as text
    std::string account;             // "sett"
    std::string batch_seq_no;        // "txse"

    // Object or array form.
    [[nodiscard]] static DecodeResult<BatchResult> deserialize(const json& value);
};

// A JSON array of rows, decoded in order. Fails on a value that is not an array, or with the
// error of the first row that fails (without its position).
[[nodiscard]] DecodeResult<std::vector<BatchResult>> read_batch_result_list(const json& value);

template <>
struct RecordTraits<BatchResult> {
    static constexpr std::string_view name = "BatchResult";
    static constexpr auto fields = std::tuple{
        field("function_type", "_oxtp", &BatchResult::function_type),
        field("date", "date", &BatchResult::date),
        field("branch_no", "comp", &BatchResult::branch_no, read_with<&number_to_string>),
        field("account", "sett", &BatchResult::account),
        field("batch_seq_no", "txse", &BatchResult::batch_seq_no),
    };
};

}  // namespace sdk_core::records
