/*
 * Decoding entry points for batch-list rows, both driven by the field table of BatchResult.
 */
#include "records/batch.hpp"

#include "records/decode.hpp"

namespace sdk_core::records {

DecodeResult<BatchResult> BatchResult::deserialize(const json& value) { return decode<BatchResult>(value); }

DecodeResult<std::vector<BatchResult>> read_batch_result_list(const json& value) {
    return decode_list<BatchResult>(value);
}

}  // namespace sdk_core::records
