/*
 * Reads the settlement reply into SettlementData. from_response reads the account text at "/ptid",
 * then the branch integer at "/comp", then the rows at "/XBBOPACCS", and passes each row to
 * Settlement::deserialize. A row is read by decode_settlement_hidden, which keeps the date and
 * drops amounts that do not decode. from_hidden then flattens the first amount value into the
 * caller's record and adds the four totals.
 */
#include "records/settlement.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/wrapping.hpp"
#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

// The names the decoder's error texts use for a row of the wrong kind or the wrong length.
constexpr std::string_view kSettlementHiddenName = "struct SettlementHidden";
constexpr std::string_view kSettlementHiddenArrayName = "struct SettlementHidden with 2 elements";
constexpr std::string_view kFewerElements = "fewer elements in array";
constexpr std::string_view kKeyDate = "date";
constexpr std::string_view kKeyAmounts = "XBBOPLDRS";

constexpr std::string_view kAccountPointer = "/ptid";
constexpr std::string_view kBranchPointer = "/comp";
constexpr std::string_view kRowsPointer = "/XBBOPACCS";

// The amounts of a row, or none; a malformed value is no failure (the lenient rule).
std::optional<Wrapper> read_wrapper(const json& value) {
    // A decode failure is turned into "no amounts" here, so a malformed amounts value never fails
    // its row.
    DecodeResult<Wrapper> wrapper = decode<Wrapper>(value);
    if (!wrapper) return std::nullopt;
    return std::move(*wrapper);
}

}  // namespace

// A row may come as an object keyed by name or as an array holding the date and then the amounts.
DecodeResult<SettlementHidden> decode_settlement_hidden(const json& row) {
    SettlementHidden hidden;
    if (row.is_object()) {
        const auto& object = row.get_ref<const json::object_t&>();
        auto date = object.find(kKeyDate);
        if (date == object.end()) return fail(DecodeError::missing_field(kKeyDate));
        ASSIGN_OR_RETURN(hidden.date, read_string(date->second));
        // A missing amounts key and a malformed one both leave wrapper empty.
        if (auto amounts = object.find(kKeyAmounts); amounts != object.end())
            hidden.wrapper = read_wrapper(amounts->second);
        return hidden;
    }
    if (row.is_array()) {
        const auto& array = row.get_ref<const json::array_t&>();
        // An empty array fails with length 0 against the two-element name.
        if (array.empty()) return fail(DecodeError::invalid_length(0, kSettlementHiddenArrayName));
        // Three or more positions fail, e.g. a row of 3 gives invalid_length(3, "fewer elements in
        // array").
        if (array.size() > 2) return fail(DecodeError::invalid_length(array.size(), kFewerElements));
        ASSIGN_OR_RETURN(hidden.date, read_string(array[0]));
        if (array.size() == 2) hidden.wrapper = read_wrapper(array[1]);
        return hidden;
    }
    // Any other kind of row, such as a string, number or null, fails as the wrong type.
    return fail(DecodeError::invalid_type(row, kSettlementHiddenName));
}

Settlement Settlement::from_hidden(SettlementHidden hidden) {
    Settlement settlement;
    settlement.date = std::move(hidden.date);
    // Every amount, total and currency stays empty on this path; only the date is set.
    if (!hidden.wrapper || !hidden.wrapper->values || hidden.wrapper->values->empty()) return settlement;
    SettlementValue& first = hidden.wrapper->values->front();
    settlement.settlement_date = std::move(first.settlement_date);
    settlement.buy_value = first.buy_value;
    settlement.buy_fee = first.buy_fee;
    // The sent value is negated, e.g. 200 becomes -200, with wrapping on overflow.
    if (first.buy_settlement) settlement.buy_settlement = wrapping_sub(0, *first.buy_settlement);
    settlement.buy_tax = first.buy_tax;
    settlement.sell_value = first.sell_value;
    settlement.sell_fee = first.sell_fee;
    settlement.sell_settlement = first.sell_settlement;
    settlement.sell_tax = first.sell_tax;
    settlement.total_bs_value = wrapping_add(first.buy_value.value_or(0), first.sell_value.value_or(0));
    settlement.total_fee = wrapping_add(first.buy_fee.value_or(0), first.sell_fee.value_or(0));
    settlement.total_tax = wrapping_add(first.buy_tax.value_or(0), first.sell_tax.value_or(0));
    // This uses the sent buy settlement, not the negated one: sell 300 and buy 200 give 100.
    settlement.total_settlement_amount =
        wrapping_sub(first.sell_settlement.value_or(0), first.buy_settlement.value_or(0));
    settlement.currency = std::move(first.currency);
    return settlement;
}

DecodeResult<Settlement> Settlement::deserialize(const json& row) {
    ASSIGN_OR_RETURN(SettlementHidden hidden, decode_settlement_hidden(row));
    return from_hidden(std::move(hidden));
}

Result<SettlementData, SdkError> SettlementData::from_response(const std::optional<json>& value) {
    if (!value) return fail(SdkError::empty_target_response());
    const json* account = find_at(*value, kAccountPointer);
    if (account == nullptr) return fail(SdkError::empty_target_response());
    auto account_text = read_string(*account);
    // A wrong kind at "/ptid" becomes ResponseParseError carrying the decoder's text.
    if (!account_text) return fail(SdkError::response_parse(std::move(account_text.error().text)));

    const json* branch = find_at(*value, kBranchPointer);
    if (branch == nullptr) return fail(SdkError::empty_target_response());
    auto branch_code = read_i64(*branch);
    if (!branch_code) return fail(SdkError::response_parse(std::move(branch_code.error().text)));

    const json* rows = find_at(*value, kRowsPointer);
    if (rows == nullptr) return fail(SdkError::empty_target_response());
    // A failure while collecting the rows ends the call here.
    ASSIGN_OR_RETURN(std::vector<Settlement> details, collect_rows(*rows, &Settlement::deserialize));
    // The branch is stored as decimal text, e.g. 42 becomes "42".
    return SettlementData{
        .account = AccountRes{.branch_no = fmt::format("{}", *branch_code), .account = std::move(*account_text)},
        .details = std::move(details),
    };
}

}  // namespace sdk_core::records
