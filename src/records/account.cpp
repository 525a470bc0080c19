/*
 * Turns the body of a login reply into the caller's trading accounts. Both readers decode the row
 * list found inside the "XPPPARTYS" member, then keep, in row order, only the rows that
 * is_trade_account accepts. The DMA reader first takes the caller's IP from the login message and
 * also keeps only rows whose registered IP equals it. The order of its checks decides which error
 * a DMA login reports.
 */
#include "records/account.hpp"

#include <utility>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

// Resolved inside reply.parties, which already is the outer "XPPPARTYS" object, so this reaches
// the inner row array.
constexpr std::string_view kRowsPointer = "/XPPPARTYS";
constexpr std::int32_t kExcludedMode = 10000;
constexpr std::int32_t kTradingDomain = 1;
constexpr std::int32_t kActiveState = 0;
// The separator after which the login message carries the caller's IP.
constexpr std::string_view kIpSeparator = "//";
constexpr std::string_view kIpMismatchText = "您的登入IP不符，請聯絡營業員";

// Moves the strings out of the row, so the row must not be read afterwards; account_type is always
// "stock".
Account to_account(AccountInner&& row) {
    return Account{std::move(row.branch_no), std::move(row.account), std::string(kStockAccountType),
                   std::move(row.name)};
}

Result<std::vector<AccountInner>, SdkError> read_account_rows(const AccountResponse& reply) {
    return read_rows_at(reply.parties, kRowsPointer, &decode<AccountInner>);
}

}  // namespace

bool is_trade_account(const AccountInner& row) noexcept {
    return row.mode != kExcludedMode && row.domain == kTradingDomain && row.state == kActiveState;
}

std::vector<Account> trade_accounts(std::vector<AccountInner> rows) {
    std::vector<Account> accounts;
    for (AccountInner& row : rows) {
        // Only qualifying rows are moved from; rows is a by-value copy or moved-in vector.
        if (is_trade_account(row)) accounts.push_back(to_account(std::move(row)));
    }
    return accounts;
}

std::vector<Account> dma_trade_accounts(std::vector<AccountInner> rows, std::string_view ip) {
    std::vector<Account> accounts;
    for (AccountInner& row : rows) {
        if (is_trade_account(row) && row.dma_ip && *row.dma_ip == ip) accounts.push_back(to_account(std::move(row)));
    }
    return accounts;
}

Result<std::vector<Account>, SdkError> accounts_from_login_response(const AccountResponse& reply) {
    ASSIGN_OR_RETURN(std::vector<AccountInner> rows, read_account_rows(reply));
    return trade_accounts(std::move(rows));
}

Result<std::vector<Account>, SdkError> accounts_from_dma_response(const AccountResponse& reply) {
    auto ip = login_ip_from_message(reply);
    // The IP failure arrives as a generic Error and is wrapped back into an SdkError.
    if (!ip) return fail(wrap_foreign_error(ip.error()));
    ASSIGN_OR_RETURN(std::vector<AccountInner> rows, read_account_rows(reply));
    // Checked before filtering, because dma_trade_accounts consumes the rows; this separates "no
    // trading account" from "no IP match".
    bool any_trade_account = false;
    for (const AccountInner& row : rows) any_trade_account = any_trade_account || is_trade_account(row);
    if (!any_trade_account) return fail(SdkError::no_trade_account());
    std::vector<Account> accounts = dma_trade_accounts(std::move(rows), *ip);
    if (accounts.empty()) return fail(SdkError::no_dma_ip());
    return accounts;
}

Result<std::string> login_ip_from_message(const AccountResponse& reply) {
    const std::optional<std::string>& message = reply.authentication.message;
    if (!message) return fail(Error::from(SdkError::login2(std::string(kIpMismatchText))));
    std::size_t at = message->rfind(kIpSeparator);
    if (at == std::string::npos) return fail(Error::from(SdkError::login2(std::string(kIpMismatchText))));
    return message->substr(at + kIpSeparator.size());
}

}  // namespace sdk_core::records
