// order_replies.cpp
#include "sdk/order_replies.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "records/decode.hpp"
#include "records/errors.hpp"
#include "records/reply_pointer.hpp"
#include "records/status.hpp"

namespace sdk_core {
namespace {

// Paths into the reply body for find_at. The batch rows sit in an "XBFTXORDS" member nested under
// a key of the same name.
constexpr std::string_view kOrderPointer = "/XBFTXORD";
constexpr std::string_view kRowsPointer = "/XBFTXORDS/XBFTXORDS";
constexpr std::string_view kStatusPointer = "/TAStatus";

Error sdk_error(records::SdkError e) { return Error::from(std::move(e)); }

// ResponseError with the cause of a status block that decodes and reports failure; nothing for
// a body without one, with one that passes or with one that does not decode.
std::optional<Error> refusal(const json& body) {
    // Without a status block there is no refusal, and the caller falls back to its own result for
    // absent rows.
    const json* block = records::find_at(body, kStatusPointer);
    if (block == nullptr) return std::nullopt;
    auto status = records::decode<records::TAStatus>(*block);
    // A block that fails to decode counts as no refusal rather than as a parse error. A failure
    // without a cause gives ResponseError with empty text.
    if (!status || !status->is_error()) return std::nullopt;
    return sdk_error(records::SdkError::response(status->cause.value_or("")));
}

template <class Row>
Result<std::vector<Row>> read_rows(const json& rows, DecodeResult<std::vector<Row>> (*read)(const json&)) {
    auto list = read(rows);
    // The decoder's own text is kept as the ResponseParseError message.
    if (!list) return fail(sdk_error(records::SdkError::response_parse(std::move(list.error().text))));
    return std::move(*list);
}

// The rows, or when they are absent the refusal of the status block, else `absent()`.
template <class Row, class Absent>
Result<std::vector<Row>> read_batch_rows(const json& body, DecodeResult<std::vector<Row>> (*read)(const json&),
                                         Absent absent) {
    // Rows are tried first, so rows that are present are read even when the status reports
    // failure. The status decides only when the rows are absent.
    const json* rows = records::find_at(body, kRowsPointer);
    if (rows != nullptr) return read_rows(*rows, read);
    if (auto refused = refusal(body)) return fail(std::move(*refused));
    return absent();
}

}  // namespace

Result<records::OrderResult> read_order_reply(const json& body) {
    const json* order = records::find_at(body, kOrderPointer);
    // The single-order reply does not consult the status block, so a missing order is
    // EmptyTargetResponseError whatever the status says.
    if (order == nullptr) return fail(sdk_error(records::SdkError::empty_target_response()));
    auto result = records::OrderResult::deserialize(*order);
    if (!result) return fail(sdk_error(records::SdkError::response_parse(std::move(result.error().text))));
    return std::move(*result);
}

Result<std::vector<records::OrderResult>> read_batch_orders_reply(const json& body) {
    // For the order-changing batches, a reply with no rows and no refusal is "查無資料".
    return read_batch_rows(body, &records::read_order_result_list, []() -> Result<std::vector<records::OrderResult>> {
        return fail(sdk_error(records::SdkError::empty_target_response()));
    });
}

Result<std::vector<records::OrderResult>> read_batch_detail_reply(const json& body) {
    // For the listings, a reply with no rows and no refusal is success with an empty list.
    return read_batch_rows(body, &records::read_order_result_list,
                           []() -> Result<std::vector<records::OrderResult>> { return {}; });
}

Result<std::vector<records::BatchResult>> read_batch_list_reply(const json& body) {
    return read_batch_rows(body, &records::read_batch_result_list,
                           []() -> Result<std::vector<records::BatchResult>> { return {}; });
}

}  // namespace sdk_core
