#include "records/margin_quota.hpp"

#include <string_view>
#include <utility>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBIFSINSS/XBIFSINSS/0/XPIGAUGES/XPIGAUGES";
constexpr std::string_view kKeyKind = "ggno";
constexpr std::int64_t kMarginShortKind = 3;

// Both readers share the walk and differ in the rows they select; an empty selection is
// EmptyDataError (unlike the bank balance, which answers EmptyTargetResponseError).
template <class Record, class IsSelected>
Result<Record, SdkError> read_quota_row(const json& reply, IsSelected is_selected) {
    const json* rows = find_at(reply, kRowsPointer);
    if (rows == nullptr) return fail(SdkError::empty_target_response());
    SelectedRow<Record> found = first_selected_row<Record>(*rows, kKeyKind, read_i64, is_selected);
    if (!found) return fail(SdkError::other(std::move(found.error().text)));
    if (!*found) return fail(SdkError::empty_data());
    return std::move(**found);
}

}  // namespace

Result<MarginShortQuota, SdkError> MarginShortQuota::from_response(const json& reply) {
    return read_quota_row<MarginShortQuota>(reply, [](std::int64_t kind) { return kind == kMarginShortKind; });
}

Result<DayTradeStockInfo, SdkError> DayTradeStockInfo::from_response(const json& reply) {
    return read_quota_row<DayTradeStockInfo>(reply, [](std::int64_t kind) { return kind != kMarginShortKind; });
}

}  // namespace sdk_core::records
