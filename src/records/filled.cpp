#include "records/filled.hpp"

#include <utility>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBFTXFILS";

}  // namespace

DecodeResult<FilledData> FilledData::deserialize(const json& value) { return decode<FilledData>(value); }

Result<std::vector<FilledData>, SdkError> FilledData::from_response(const json& body) {
    // A body that is not a fill reply must not pass for "no fills": an empty list means the
    // gateway reported none.
    auto response = decode<FilledResponse>(body);
    if (!response) return fail(SdkError::response_parse(std::move(response.error().text)));
    return read_rows_at(response->fills, kRowsPointer, &decode<FilledData>);
}

}  // namespace sdk_core::records
