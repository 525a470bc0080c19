/*
 * Checks how a decoded login reply becomes trading accounts through accounts_from_login_response
 * and accounts_from_dma_response. It also covers the login-IP extractor, the account encoder, the
 * wire rules of the login reply records and their text forms. row() patches one template party
 * row, parties() wraps rows in the inner XPPPARTYS list, and reply() nests that under the outer
 * XPPPARTYS key beside an authentication block, then decodes it. Each case hands the same
 * AccountResponse to both readers and compares account numbers or error display texts.
 */
#include "records/account.hpp"

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kEmptyTarget = "查無資料";
constexpr std::string_view kNoTradeAccount = "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡";
constexpr std::string_view kNoDmaIp = "您無申請DMA權限或與申請IP不符，請與營業員聯絡";
constexpr std::string_view kIpMismatch = "Login Error, 您的登入IP不符，請聯絡營業員";

// Wraps a decoder message in the fixed prefix and suffix that the readers put around a malformed
// reply, so each case states only the decoder text.
std::string parse_error_text(std::string_view decoder_text) {
    return "回傳格式解析失敗, 原因 " + std::string(decoder_text) + " 請洽所屬營業員";
}

// A trading-account row; the patch adds or replaces keys (null kept as a value).
json row(std::string_view account, std::string_view patch = "{}") {
    // Both readers keep this template: chst_25 is 0, domn is 1, mode is 0, and chmm_21 equals the
    // IP in reply()'s default message.
    json r = json::parse(R"({"comp":6460,"domn":1,"mode":0,"chmm_21":"10.0.0.1","chst_25":0,"name":"王小明"})");
    r["ptid"] = account;
    const json changes = json::parse(patch);
    // The patch assigns rather than erases, so a null in it stays a JSON null value instead of
    // removing the key.
    for (const auto& [key, value] : changes.items()) r[key] = value;
    return r;
}

// A login reply body with this "lmor" (none when empty) and this "XPPPARTYS" value.
AccountResponse reply(json parties, std::optional<std::string> message = "DMA//10.0.0.1") {
    json body;
    body["XPPPARTYS"] = std::move(parties);
    body["XPSAUTHN"] = {{"ptid", "A123456789"}};
    if (message) body["XPSAUTHN"]["lmor"] = *message;
    auto decoded = decode<AccountResponse>(body);
    // A body that fails to decode fails the calling test and yields a default AccountResponse, so
    // the remaining checks still run.
    EXPECT_TRUE(decoded) << decoded.error().text;
    return decoded ? std::move(*decoded) : AccountResponse{};
}

// The readers look for rows in this inner list, one level below the XPPPARTYS key that reply()
// adds.
json parties(std::initializer_list<json> rows) {
    json value;
    value["XPPPARTYS"] = json::array();
    for (const json& r : rows) value["XPPPARTYS"].push_back(r);
    return value;
}

std::vector<std::string> account_numbers(const std::vector<Account>& accounts) {
    std::vector<std::string> numbers;
    for (const Account& a : accounts) numbers.push_back(a.account);
    return numbers;
}

TEST(Account, LoginReaderKeepsTradingAccountsInRowOrder) {
    // chst_25 null or 1, domn 2 and mode 10000 each drop a row. Mode 9999 and a null chmm_21 keep
    // it, since the login reader ignores the IP.
    auto accounts = accounts_from_login_response(reply(parties({
        row("1"),
        row("no state", R"({"chst_25":null})"),
        row("state 1", R"({"chst_25":1})"),
        row("2", R"({"chmm_21":null})"),
        row("mode 10000", R"({"mode":10000})"),
        row("domain 2", R"({"domn":2})"),
        row("3", R"({"mode":9999})"),
    })));
    ASSERT_TRUE(accounts) << display_text(accounts.error());
    EXPECT_EQ(account_numbers(*accounts), (std::vector<std::string>{"1", "2", "3"}));
    const Account& first = accounts->front();
    // The numeric comp 6460 comes back as the text "6460".
    EXPECT_EQ(first.branch_no, "6460");
    EXPECT_EQ(first.account_type, "stock");
    EXPECT_EQ(first.name, "王小明");

    // A row with no chst_25 key is skipped too. A reply whose rows are all skipped is still a
    // success with an empty list.
    json row_without_state = row("absent");
    row_without_state.erase("chst_25");
    auto none = accounts_from_login_response(reply(parties({row_without_state})));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

struct ReaderCase {
    std::string_view name;
    AccountResponse reply;
    std::string login;  // expected display text of the certificate reader's error, or "" for success
    std::string dma;    // expected display text of the DMA reader's error, or "" for success
};

TEST(Account, ReadersAnswerEachShapeOfReply) {
    json bad_row = row("bad", R"({"comp":"6460"})");
    json six_values = json::parse(R"([6460,"x",1,0,"10.0.0.1",0])");
    // An absent or null inner list is an empty-target error for both readers. An empty list
    // succeeds for the login reader but gives kNoTradeAccount for the DMA reader. One malformed
    // row fails the whole reply. The DMA reader compares IPs exactly, with no case folding or
    // trimming. It answers kNoDmaIp when trading accounts exist but none has the caller's IP; in
    // the last case the row with the matching IP has chst_25 1.
    const ReaderCase cases[] = {
        {"no rows", reply(parties({})), "", std::string(kNoTradeAccount)},
        {"parties null", reply(nullptr), std::string(kEmptyTarget), std::string(kEmptyTarget)},
        {"parties without inner list", reply(json::object()), std::string(kEmptyTarget), std::string(kEmptyTarget)},
        {"one bad row among good ones", reply(parties({row("1"), bad_row, row("3")})),
         parse_error_text(R"(invalid type: string "6460", expected f64)"),
         parse_error_text(R"(invalid type: string "6460", expected f64)")},
        {"row of six values", reply(parties({six_values})),
         parse_error_text("invalid length 6, expected struct AccountInner with 7 elements"),
         parse_error_text("invalid length 6, expected struct AccountInner with 7 elements")},
        {"inner list not an array", reply(json::parse(R"({"XPPPARTYS":{"0":{}}})")),
         parse_error_text("invalid type: map, expected a sequence"),
         parse_error_text("invalid type: map, expected a sequence")},
        // The DMA reader looks at the IP text before anything else.
        {"no IP separator and no rows", reply(nullptr, "10.0.0.1"), std::string(kEmptyTarget),
         std::string(kIpMismatch)},
        {"no message", reply(parties({row("1")}), std::nullopt), "", std::string(kIpMismatch)},
        {"IP differs only in case", reply(parties({row("1", R"({"chmm_21":"Host"})")}), "x//host"), "",
         std::string(kNoDmaIp)},
        {"IP with a trailing blank", reply(parties({row("1", R"({"chmm_21":"10.0.0.1 "})")})), "",
         std::string(kNoDmaIp)},
        {"IP matches no trading account", reply(parties({row("1", R"({"chmm_21":"10.0.0.2"})"),
                                                          row("2", R"({"chst_25":1})")})),
         "", std::string(kNoDmaIp)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto login = accounts_from_login_response(c.reply);
        EXPECT_EQ(login ? std::string() : display_text(login.error()), c.login);
        auto dma = accounts_from_dma_response(c.reply);
        EXPECT_EQ(dma ? std::string() : display_text(dma.error()), c.dma);
    }
}

TEST(Account, DmaReaderKeepsTradingAccountsOfTheCallersIp) {
    // Rows with another IP, a null IP or domain 2 drop out, and the survivors keep their row
    // order.
    auto accounts = accounts_from_dma_response(reply(parties({
        row("1"),
        row("other ip", R"({"chmm_21":"10.0.0.2"})"),
        row("no ip", R"({"chmm_21":null})"),
        row("not trading", R"({"domn":2})"),
        row("2"),
    })));
    ASSERT_TRUE(accounts) << display_text(accounts.error());
    EXPECT_EQ(account_numbers(*accounts), (std::vector<std::string>{"1", "2"}));

    // An empty IP text matches only an empty registered IP.
    auto empty_ip = accounts_from_dma_response(
        reply(parties({row("1"), row("empty", R"({"chmm_21":""})")}), "x//"));
    ASSERT_TRUE(empty_ip) << display_text(empty_ip.error());
    // Row "1" is dropped because the login IP is now the empty text after "x//".
    EXPECT_EQ(account_numbers(*empty_ip), (std::vector<std::string>{"empty"}));
}

TEST(Account, LoginIpIsWhatFollowsTheLastDoubleSlash) {
    // In "a///b" the last "//" is the final two slashes, which leaves "b". A message that ends in
    // "//" gives an empty IP.
    const std::pair<std::string_view, std::string_view> found[] = {
        {"DMA//10.0.0.1", "10.0.0.1"}, {"a//b//c", "c"}, {"x//", ""}, {"a///b", "b"}, {"//", ""}};
    for (const auto& [message, ip] : found) {
        SCOPED_TRACE(message);
        auto text = login_ip_from_message(reply(nullptr, std::string(message)));
        ASSERT_TRUE(text) << text.error().text();
        EXPECT_EQ(*text, ip);
    }
    // A message with no "//" (including a single slash) and a missing message each give an
    // SdkError whose text is kIpMismatch.
    for (std::optional<std::string> message : {std::optional<std::string>("10.0.0.1"),
                                               std::optional<std::string>("a/b"), std::optional<std::string>()}) {
        auto text = login_ip_from_message(reply(nullptr, message));
        ASSERT_FALSE(text);
        ASSERT_TRUE(text.error().holds<SdkError>());
        EXPECT_EQ(text.error().text(), kIpMismatch);
    }
}

TEST(Account, EncodeWritesBranchAndAccountAsStrings) {
    auto accounts = accounts_from_login_response(reply(parties({row("9801234")})));
    ASSERT_TRUE(accounts);
    // The old comp is overwritten with the branch as text, and sett receives the account number.
    // Unrelated keys such as symb stay, and dump lists the keys sorted.
    json params = json::object({{"comp", "old"}, {"symb", "2330"}});
    encode(accounts->front(), params.get_ref<json::object_t&>());
    EXPECT_EQ(params.dump(), R"({"comp":"6460","sett":"9801234","symb":"2330"})");
}

struct WireCase {
    std::string_view name;
    std::string_view record;
    std::string_view input;
    std::string_view error;  // empty when the value decodes
};

TEST(Account, LoginReplyRecordsDecodeByTheirRules) {
    // AccountInfo may omit ausq from an object, or its last position from an array, and
    // auth_sequence then defaults to 0. An explicit null ausq is rejected. AccountInner accepts
    // nulls in two of its seven positions. AccountResponse may lack XPPPARTYS, which leaves
    // parties empty, but it may not lack XPSAUTHN.
    const WireCase cases[] = {
        {"info without ausq", "AccountInfo", R"({"ptid":"p"})", ""},
        {"info of four values", "AccountInfo", R"(["p",null,null,"m"])", ""},
        {"info ausq null", "AccountInfo", R"({"ptid":"p","ausq":null})", "invalid type: null, expected i32"},
        {"info of three values", "AccountInfo", R"(["p",null,null])",
         "invalid length 3, expected struct AccountInfo with 5 elements"},
        {"info a string", "AccountInfo", R"("p")", R"(invalid type: string "p", expected struct AccountInfo)"},
        {"row of seven values", "AccountInner", R"([6460,"x",1,0,null,null,"n"])", ""},
        {"row without domn", "AccountInner", R"({"comp":1,"ptid":"x","mode":0,"name":"n"})", "missing field `domn`"},
        {"response without parties", "AccountResponse", R"({"XPSAUTHN":{"ptid":"p"}})", ""},
        {"response of two values", "AccountResponse", R"([null,{"ptid":"p"}])", ""},
        {"response of one value", "AccountResponse", R"([null])",
         "invalid length 1, expected struct AccountResponse with 2 elements"},
        {"response without authentication", "AccountResponse", R"({"XPPPARTYS":{}})", "missing field `XPSAUTHN`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json input = json::parse(c.input);
        std::string error;
        if (c.record == "AccountInfo") {
            auto r = decode<AccountInfo>(input);
            if (!r) error = r.error().text;
            else EXPECT_EQ(r->auth_sequence, 0);
        } else if (c.record == "AccountInner") {
            auto r = decode<AccountInner>(input);
            if (!r) error = r.error().text;
        } else {
            auto r = decode<AccountResponse>(input);
            if (!r) error = r.error().text;
            else EXPECT_FALSE(r->parties);
        }
        EXPECT_EQ(error, c.error);
    }
}

TEST(Account, TextForms) {
    // The name holds quotes so both forms show each quote written as \" inside the quoted value.
    // The multiline form indents fields by four spaces and ends each with a comma.
    Account account{"6460", "9801234", "stock", "王\"小明\""};
    EXPECT_EQ(to_multiline(account),
              "Account {\n    branch_no: \"6460\",\n    account: \"9801234\",\n    account_type: \"stock\",\n"
              "    name: \"王\\\"小明\\\"\",\n}");
    EXPECT_EQ(to_single_line(account),
              R"(Account { branch_no: "6460", account: "9801234", account_type: "stock", name: "王\"小明\"" })");
    EXPECT_EQ(to_multiline(AccountRes{"6460", "9801234"}),
              "AccountRes {\n    branch_no: \"6460\",\n    account: \"9801234\",\n}");
}

}  // namespace
}  // namespace sdk_core::records
