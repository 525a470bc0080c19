/*
 * Builds `MaintenanceData` from the reply's "XPXFIAST" block. Date, account and branch come from
 * the block when present; otherwise they fall back to today's local date and the queried account
 * and branch. Detail rows are decoded from the nested list and the summary from the whole block. A
 * value of the wrong kind becomes ResponseParseError, except a summary that fails to decode, which
 * leaves zeros.
 */
#include "records/maintenance.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/local_time.hpp"

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kDatePointer = "/scvd";
constexpr std::string_view kAccountPointer = "/ptid";
constexpr std::string_view kBranchPointer = "/comp";
constexpr std::string_view kDetailsPointer = "/XPXFSINSS/XPXFSINSS";

// The text at `pointer`, or none when nothing is there; a value of another kind is an error.
Result<std::optional<std::string>, SdkError> text_at(const json& block, std::string_view pointer) {
    const json* found = find_at(block, pointer);
    // Absence lets the caller use its fallback; a present value of another kind is an error, never
    // a fallback.
    if (found == nullptr) return std::optional<std::string>();
    DecodeResult<std::string> text = read_string(*found);
    if (!text) return fail(SdkError::response_parse(std::move(text.error().text)));
    return std::optional<std::string>(std::move(*text));
}

}  // namespace

Result<MaintenanceData, SdkError> MaintenanceData::from_response(std::optional<json> value, std::string account,
                                                                 std::string branch_no) {
    if (!value) return fail(SdkError::empty_target_response());
    const json& block = *value;
    MaintenanceData data;

    ASSIGN_OR_RETURN(std::optional<std::string> date, text_at(block, kDatePointer));
    data.date = date ? std::move(*date) : local_date_text(system_clock_now());
    ASSIGN_OR_RETURN(std::optional<std::string> reply_account, text_at(block, kAccountPointer));
    data.account = reply_account ? std::move(*reply_account) : std::move(account);

    if (const json* branch = find_at(block, kBranchPointer); branch != nullptr) {
        DecodeResult<std::int64_t> code = read_i64(*branch);
        if (!code) return fail(SdkError::response_parse(std::move(code.error().text)));
        // The branch code becomes decimal text, so a numeric 7 gives "7".
        data.branch_no = fmt::format("{}", *code);
    } else {
        data.branch_no = std::move(branch_no);
    }

    if (const json* details = find_at(block, kDetailsPointer); details != nullptr) {
        // A missing list leaves no details; a list present but not an array, or any row that fails
        // to decode, fails the whole call.
        ASSIGN_OR_RETURN(data.maintenance_detail, collect_rows(*details, &decode<MaintenanceDetail>));
    }

    // A summary that does not decode is no failure: the figures are then all zero.
    if (DecodeResult<MaintenanceSummary> summary = decode<MaintenanceSummary>(block)) {
        // The summary keys are read from the same block as date, account and branch, not from a
        // nested value.
        data.maintenance_summary = std::move(*summary);
    }
    return data;
}

}  // namespace sdk_core::records
