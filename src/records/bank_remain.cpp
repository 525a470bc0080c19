/*
 * Picks the bank balance out of a balance reply: it finds the nested row list, decodes the first
 * row whose "curr" is exactly "TWD", and maps the outcomes to errors.
 */
#include "records/bank_remain.hpp"

#include <string_view>
#include <utility>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBBASLDRS/XBBASLDRS/0/XBBASLDRS/XBBASLDRS";
constexpr std::string_view kKeyCurrency = "curr";
constexpr std::string_view kNewTaiwanDollar = "TWD";

}  // namespace

Result<BankRemain, SdkError> BankRemain::from_response(const json& reply) {
    const json* rows = find_at(reply, kRowsPointer);
    if (rows == nullptr) return fail(SdkError::empty_target_response());
    SelectedRow<BankRemain> found = first_selected_row<BankRemain>(
        *rows, kKeyCurrency, read_string, [](const std::string& code) { return code == kNewTaiwanDollar; });
    // A malformed row or currency key fails the whole read.
    if (!found) return fail(SdkError::other(std::move(found.error().text)));
    // Success with no value means no row matched.
    if (!*found) return fail(SdkError::empty_target_response());
    return std::move(**found);
}

}  // namespace sdk_core::records
