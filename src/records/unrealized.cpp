/*
 * Reads the unrealized positions by handing the reply value, the rows' pointer and the plain
 * UnrealizedData decoder to read_rows_at.
 */
#include "records/unrealized.hpp"

#include <string_view>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBBASLDRS/0/XBBASSETS/XBBASSETS";

}  // namespace

Result<std::vector<UnrealizedData>, SdkError> unrealized_from_response(const std::optional<json>& value) {
    return read_rows_at(value, kRowsPointer, &decode<UnrealizedData>);
}

}  // namespace sdk_core::records
