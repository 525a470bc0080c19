// account.hpp
//
// Trading accounts: the `Account` that both logins return and that every account operation
// sends back as its account block, the wire records of the login reply the accounts are read
// from, the two readers (certificate login and DMA login) and `AccountRes`, the account as
// settlement data names it.
//
// A row is a trading account when its "mode" is not 10000, its "domn" is 1 and its "chst_25" is
// present and 0. The DMA reader also requires the row's registered IP ("chmm_21") to equal, byte
// for byte, the caller's IP taken from the login message.
//
// Thread safety: pure functions; nothing here logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// A trading account. account_type is "stock" for every account a login returns.
struct Account {
    std::string branch_no;
    std::string account;
    std::string account_type;
    std::string name;
};

// The account of a settlement row.
struct AccountRes {
    std::string branch_no;
    std::string account;
};

// The authentication block of a login reply.
struct AccountInfo {
    std::string personal_id;                     // "ptid"
    std::optional<std::string> notice_first;     // "auec", first part of the login notice
    std::optional<std::string> notice_second;    // "auea", second part of the login notice
    std::optional<std::string> message;          // "lmor"; the DMA login takes the caller's IP from it
    std::int32_t auth_sequence = 0;              // "ausq"; absent gives 0, null is a type error
};

// One account row of a login reply.
struct AccountInner {
    std::string branch_no;                  // "comp", a number held as text
    std::string account;                    // "ptid"
    std::int32_t domain = 0;                // "domn"; only 1 qualifies
    std::int32_t mode = 0;                  // "mode"; 10000 disqualifies
    std::optional<std::string> dma_ip;      // "chmm_21", the IP registered for DMA access
    std::optional<std::int32_t> state;      // "chst_25"; only a present 0 qualifies
    std::string name;                       // "name"
};

// The body of the reply to the login and DMA login calls:
// {"XPPPARTYS": {"XPPPARTYS": [row, ...]}, "XPSAUTHN": {...}}.
struct AccountResponse {
    std::optional<json> parties;  // "XPPPARTYS"; null counts as absent
    AccountInfo authentication;   // "XPSAUTHN"
};

// The account type of every account a login returns.
inline constexpr std::string_view kStockAccountType = "stock";

// Whether a row is a trading account (see the file comment).
bool is_trade_account(const AccountInner& row) noexcept;

// The trading accounts of the rows, in row order.
std::vector<Account> trade_accounts(std::vector<AccountInner> rows);

// The trading accounts whose registered IP equals `ip` byte for byte, in row order.
std::vector<Account> dma_trade_accounts(std::vector<AccountInner> rows, std::string_view ip);

// The accounts of a certificate login; the list may be empty (the login reports that itself).
// EmptyTargetResponseError when the reply holds no row list; ResponseParseError with the
// decoder's text when the list is not an array or a row does not decode.
[[nodiscard]] Result<std::vector<Account>, SdkError> accounts_from_login_response(const AccountResponse& reply);

// The accounts of a DMA login, never empty. Tests in this order: the IP text (LoginError2), the
// rows (as above), trading accounts (NoTradeAccountError), the IP match (NoDmaIpError).
[[nodiscard]] Result<std::vector<Account>, SdkError> accounts_from_dma_response(const AccountResponse& reply);

// The caller's IP text: what follows the last "//" of the login message (possibly empty). Fails
// with the generic error holding LoginError2 when the message is absent or has no "//".
[[nodiscard]] Result<std::string> login_ip_from_message(const AccountResponse& reply);

// Account and AccountRes are built by the readers, never decoded by their own tables; the
// tables drive the text forms and the Python attributes. An Account is also the account block
// of a request, written by encode(): "comp" (branch_no) and "sett" (account) as JSON strings;
// account_type and name carry no key and are never sent.
template <>
struct RecordTraits<Account> {
    static constexpr std::string_view name = "Account";
    static constexpr auto fields = std::tuple{
        field("branch_no", "comp", &Account::branch_no),
        field("account", "sett", &Account::account),
        field("account_type", "", &Account::account_type),
        field("name", "", &Account::name),
    };
};

template <>
struct RecordTraits<AccountRes> {
    static constexpr std::string_view name = "AccountRes";
    static constexpr auto fields = std::tuple{
        field("branch_no", "", &AccountRes::branch_no),
        field("account", "", &AccountRes::account),
    };
};

template <>
struct RecordTraits<AccountInfo> {
    static constexpr std::string_view name = "AccountInfo";
    static constexpr auto fields = std::tuple{
        field("personal_id", "ptid", &AccountInfo::personal_id),
        field("notice_first", "auec", &AccountInfo::notice_first, Presence::MayBeAbsent),
        field("notice_second", "auea", &AccountInfo::notice_second, Presence::MayBeAbsent),
        field("message", "lmor", &AccountInfo::message, Presence::MayBeAbsent),
        field("auth_sequence", "ausq", &AccountInfo::auth_sequence, Presence::Defaulted),
    };
};

template <>
struct RecordTraits<AccountInner> {
    static constexpr std::string_view name = "AccountInner";
    static constexpr auto fields = std::tuple{
        field("branch_no", "comp", &AccountInner::branch_no, read_with<&number_to_string>),
        field("account", "ptid", &AccountInner::account),
        field("domain", "domn", &AccountInner::domain),
        field("mode", "mode", &AccountInner::mode),
        field("dma_ip", "chmm_21", &AccountInner::dma_ip, Presence::MayBeAbsent),
        field("state", "chst_25", &AccountInner::state, Presence::MayBeAbsent),
        field("name", "name", &AccountInner::name),
    };
};

template <>
struct RecordTraits<AccountResponse> {
    static constexpr std::string_view name = "AccountResponse";
    static constexpr auto fields = std::tuple{
        field("parties", "XPPPARTYS", &AccountResponse::parties, Presence::MayBeAbsent),
        field("authentication", "XPSAUTHN", &AccountResponse::authentication),
    };
};

}  // namespace sdk_core::records
