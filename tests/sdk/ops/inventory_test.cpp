// The account queries against the gateway simulator: what each sends, the records it makes of
// the simulator's fixture rows, its records, and every row of its failure table.
#include <functional>

#include <gtest/gtest.h>

#include "records/errors.hpp"
#include "sdk/ops/query_session.hpp"

namespace sdk_core {
namespace {

using test_support::is_message_error;
using test_support::kQueryAccount;
using test_support::outcome_text;
using test_support::parse_error_text;

// Adds the fields every account-query request carries to an expected parameter object. comp and
// sett equal the branch and account numbers the tests read back for kQueryAccount. Keys already in
// data are overwritten.
json with_account_keys(json data) {
    data["comp"] = "6460";
    data["sett"] = "9801234";
    data["domn"] = "1";
    data["sbdm"] = "0";
    data["_json"] = 1;
    return data;
}

// The parameters of the stock-information call that each realized operation makes before its
// realized call.
const json kStockInfoRequest = with_account_keys({{"lino", "0"}, {"symb", "0000"}, {"mark", "TAIEX"}, {"_mref", "2"}});

// Day-trade information whose date the realized queries must carry.
json stock_info_rows(std::string_view date) {
    // Only the second row (ggno 1, symb "0000") holds the date the realized queries must use; the
    // first row, ggno 3 with an older date, must be passed over. The failure table shows that a
    // table with only a ggno 3 row, or a ggno 1 row without ggdd, yields no date.
    return json::array({{{"ggno", 3}, {"ggdd", "19990101"}}, {{"ggno", 1}, {"symb", "0000"}, {"ggdd", date}}});
}

// Uses QuerySession as it is. Each test starts from the simulator's fixture rows and a logged-in
// SDK, and it can adjust the rows with set_queries or control.
class AccountQueries : public test_support::QuerySession {};

TEST_F(AccountQueries, InventoriesKeepOddSharesOnlyForStockPositions) {
    auto rows = sdk().inventories(kQueryAccount);
    ASSERT_TRUE(rows.has_value()) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    const auto& stock = (*rows)[0];
    EXPECT_EQ(stock.stock_no, "2330");
    EXPECT_EQ(stock.account, "9801234");
    EXPECT_EQ(stock.branch_no, "6460");
    EXPECT_EQ(stock.order_type, records::OrderType::Stock);
    // The stock row keeps its odd-share today quantity of 15, while the margin row below reports
    // 0.
    EXPECT_EQ(stock.today_qty, 3000);
    EXPECT_EQ(stock.odd.today_qty, 15);
    EXPECT_EQ((*rows)[1].order_type, records::OrderType::Margin);
    EXPECT_EQ((*rows)[1].odd.today_qty, 0);

    // Each entry is an operation name with the parameters the gateway received, in sending order.
    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "WktXBFTXAcc");
    EXPECT_EQ(sent[0].second, with_account_keys({{"lino", "0"}, {"sess", "0"}, {"txcp", "IK1SBB"}}));
    // client_logged matches a whole record line. logged_with_prefix checks only its start, because
    // the rest holds the reply.
    EXPECT_TRUE(client_logged("[get inventories] account=" + account_debug()));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[inventory_result]: "));
}

TEST_F(AccountQueries, BankRemainIsTheFirstBalanceInTaiwanDollars) {
    // The reply can hold balances in several currencies. The record is built from the first TWD
    // row, and the failure table shows that a reply with no TWD row gives "查無資料".
    auto balance = sdk().bank_remain(kQueryAccount);
    ASSERT_TRUE(balance.has_value()) << balance.error().text();
    EXPECT_EQ(balance->currency, "TWD");
    EXPECT_EQ(balance->balance, 1500000);
    EXPECT_EQ(balance->available_balance, 1200000);
    EXPECT_EQ(balance->branch_no, "6460");

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "RepXBBASLDR");
    EXPECT_EQ(sent[0].second, with_account_keys({{"asac", "0"}, {"txcp", "-"}}));
    EXPECT_TRUE(client_logged("[bank remain] account=" + account_debug()));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[bank remain]: "));
}

TEST_F(AccountQueries, UnrealizedGainsAndLossesListThePositions) {
    auto rows = sdk().unrealized_gains_and_loses(kQueryAccount);
    ASSERT_TRUE(rows.has_value()) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].stock_no, "2330");
    EXPECT_DOUBLE_EQ((*rows)[0].cost_price, 550.5);
    EXPECT_EQ((*rows)[0].unrealized_profit, 59000);
    EXPECT_EQ((*rows)[1].order_type, records::OrderType::Margin);
    EXPECT_EQ((*rows)[1].unrealized_loss, 4500);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "RepXBBASLDR");
    EXPECT_EQ(sent[0].second, with_account_keys({{"_oxtp", "301"}, {"asac", "0"}}));
    EXPECT_TRUE(client_logged("[unrealized gains and loses] account=" + account_debug()));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[inventory_stock_detail_result]: "));
}

TEST_F(AccountQueries, RealizedQueriesAskForTheTradingDateOfStock0000First) {
    // Replaces the stock-information rows so the expected date, 20240315, differs from the
    // fixture's.
    set_queries({{"rows", {{"stock_info", stock_info_rows("20240315")}}}});
    auto trades = sdk().realized_gains_and_loses(kQueryAccount);
    ASSERT_TRUE(trades.has_value()) << trades.error().text();
    ASSERT_EQ(trades->size(), 3u);
    EXPECT_EQ((*trades)[0].realized_profit, 100);
    EXPECT_EQ((*trades)[1].realized_loss, 30);
    EXPECT_EQ((*trades)[2].order_type, records::OrderType::DayTrade);

    auto summaries = sdk().realized_gains_and_loses_summary(kQueryAccount);
    ASSERT_TRUE(summaries.has_value()) << summaries.error().text();
    ASSERT_EQ(summaries->size(), 2u);
    // Nothing here assumes the order of the summaries, so the 2330 summary is found by its stock
    // number.
    const records::RealizedSummary* tsmc = nullptr;
    for (const auto& s : *summaries) {
        EXPECT_EQ(s.start_date, "20240315");
        EXPECT_EQ(s.end_date, "20240315");
        if (s.stock_no == "2330") tsmc = &s;
    }
    ASSERT_NE(tsmc, nullptr);
    EXPECT_EQ(tsmc->filled_qty, 4000);
    EXPECT_DOUBLE_EQ(tsmc->filled_avg_price, 17.5);
    EXPECT_EQ(tsmc->realized_profit_and_loss, 70);

    // The date from the stock-information call fills both agld and date. Both calls carry the same
    // account keys.
    const json realized = with_account_keys(
        {{"_oxtp", "301"}, {"asac", "0"}, {"peri", "9"}, {"agld", "20240315"}, {"date", "20240315"}});
    auto sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    // The two operations each send stock-information then realized, giving four requests: indices
    // 0 and 1, then 2 and 3.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(sent[i].first, "RepXBIFSINS");
        EXPECT_EQ(sent[i].second, kStockInfoRequest);
        EXPECT_EQ(sent[i + 1].first, "RepXBBOPLDR");
        EXPECT_EQ(sent[i + 1].second, realized);
    }
    EXPECT_TRUE(client_logged("[realized gains and loses] account=" + account_debug()));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[daytrade_and_stock_info]: "));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[inventory_stock_detail_result]: "));
}

TEST_F(AccountQueries, MaintenanceSendsTheAccountNumberAndReadsSummaryAndDetails) {
    auto data = sdk().maintenance(kQueryAccount);
    ASSERT_TRUE(data.has_value()) << data.error().text();
    // The record's date is today's date, not one taken from the reply.
    EXPECT_EQ(data->date, today());
    EXPECT_EQ(data->branch_no, "6460");
    EXPECT_EQ(data->account, "9801234");
    EXPECT_EQ(data->maintenance_summary.margin_value, 500000);
    EXPECT_DOUBLE_EQ(data->maintenance_summary.maintenance_ratio, 166.5);
    ASSERT_EQ(data->maintenance_detail.size(), 2u);
    EXPECT_EQ(data->maintenance_detail[0].order_type, records::OrderType::Margin);
    EXPECT_FALSE(data->maintenance_detail[1].order_type.has_value());

    // Without "ptid" and "comp" in the reply, the queried account stands in.
    set_queries({{"bodies", {{"maintenance", {{"XPXFIAST", json::object()}}}}}});
    const records::Account other{.branch_no = "6461", .account = "9802222", .account_type = "stock", .name = ""};
    auto defaults = sdk().maintenance(other);
    ASSERT_TRUE(defaults.has_value()) << defaults.error().text();
    EXPECT_EQ(defaults->branch_no, "6461");
    EXPECT_EQ(defaults->account, "9802222");

    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "MTMXPXFIAST");
    // ptid carries the queried account number. The second request shows that it follows the
    // account passed in.
    EXPECT_EQ(sent[0].second, with_account_keys({{"mode", "0"}, {"txcp", "1001"}, {"asac", "0"}, {"ptid", "9801234"}}));
    EXPECT_EQ(sent[1].second["ptid"], "9802222");
    EXPECT_TRUE(client_logged("[maintenance] account=" + account_debug()));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[maintenance]: "));
}

TEST_F(AccountQueries, NothingIsSentBeforeALoginAndTheRealizedQueriesWriteNoRecordOfTheirOwn) {
    // Clearing the flag directly makes every operation return "Not Login Error" before sending a
    // frame. Inventories and maintenance still write their request record, while the realized
    // operations write none.
    sdk().login_flag()->store(false);
    EXPECT_EQ(outcome_text(sdk().inventories(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().bank_remain(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().unrealized_gains_and_loses(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().realized_gains_and_loses(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().realized_gains_and_loses_summary(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().maintenance(kQueryAccount)), "Not Login Error");
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(client_logged("[get inventories] account=" + account_debug()));
    EXPECT_TRUE(client_logged("[maintenance] account=" + account_debug()));
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[realized gains and loses]"));
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[inventory_stock_detail_result]: "));
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[inventory_result]: "));
}

// Every row of the failure table, per operation: the simulator's switches and the result.
TEST_F(AccountQueries, FailureTable) {
    using Run = std::function<std::string()>;
    // Each Run turns an operation's outcome into text through outcome_text, so a success can be
    // compared with the expected strings too, such as "0 rows" for an empty list.
    const Run inventories = [] { return outcome_text(sdk().inventories(kQueryAccount)); };
    const Run bank = [] { return outcome_text(sdk().bank_remain(kQueryAccount)); };
    const Run unrealized = [] { return outcome_text(sdk().unrealized_gains_and_loses(kQueryAccount)); };
    const Run realized = [] { return outcome_text(sdk().realized_gains_and_loses(kQueryAccount)); };
    const Run summary = [] { return outcome_text(sdk().realized_gains_and_loses_summary(kQueryAccount)); };
    const Run maintenance = [] { return outcome_text(sdk().maintenance(kQueryAccount)); };
    // The reader appends its struct name, for example "InventoryResponse". Maintenance reports
    // "Empty response" for the same rejected body.
    const std::string rejected = "invalid type: string \"not a reply object\", expected struct ";
    // parse_error_text turns a reader message into the text a response-parse error displays.
    const std::string not_a_sequence = parse_error_text("invalid type: map, expected a sequence");
    struct Case {
        std::string name;
        Run run;
        json settings;
        std::string expected;
    };
    // In each case's settings, "fail", "shape" and "rows" select the simulator's behaviour for a
    // call named inside them. The realized and summary operations share the "realized" call, and
    // both also make the "stock_info" call.
    const std::vector<Case> cases = {
        // Gateway call failures, for the realized queries from either call.
        {"inventories: call fails", inventories, {{"fail", {{"inventories", "系統忙碌"}}}}, "系統忙碌"},
        {"bank: call fails", bank, {{"fail", {{"bank_remain", "系統忙碌"}}}}, "系統忙碌"},
        {"unrealized: call fails", unrealized, {{"fail", {{"unrealized", "系統忙碌"}}}}, "系統忙碌"},
        {"realized: stock-information call fails", realized, {{"fail", {{"stock_info", "查詢失敗"}}}}, "查詢失敗"},
        {"realized: realized call fails", realized, {{"fail", {{"realized", "系統忙碌"}}}}, "系統忙碌"},
        {"summary: realized call fails", summary, {{"fail", {{"realized", "系統忙碌"}}}}, "系統忙碌"},
        {"maintenance: call fails", maintenance, {{"fail", {{"maintenance", "系統忙碌"}}}}, "系統忙碌"},
        // The stock-information call of a realized query finds no trading date.
        {"realized: no stock information", realized, {{"shape", {{"stock_info", "absent"}}}}, "查無資料"},
        {"summary: no day-trade row", summary,
         {{"rows", {{"stock_info", json::array({{{"ggno", 3}, {"ggdd", "20240102"}}})}}}}, "無資料"},
        {"realized: day-trade row does not read", realized,
         {{"rows", {{"stock_info", json::array({{{"ggno", 1}}})}}}}, "missing field `ggdd`"},
        // A body the wrapper reader rejects.
        {"inventories: body rejected", inventories, {{"shape", {{"inventories", "rejected"}}}},
         rejected + "InventoryResponse"},
        {"unrealized: body rejected", unrealized, {{"shape", {{"unrealized", "rejected"}}}},
         rejected + "UnrealizedResponse"},
        {"realized: body rejected", realized, {{"shape", {{"realized", "rejected"}}}}, rejected + "RealizedResponse"},
        {"summary: body rejected", summary, {{"shape", {{"realized", "rejected"}}}}, rejected + "RealizedResponse"},
        {"maintenance: body rejected", maintenance, {{"shape", {{"maintenance", "rejected"}}}}, "Empty response"},
        // Nothing to list: success with an empty list.
        {"inventories: XBFTXACC absent", inventories, {{"shape", {{"inventories", "absent"}}}}, "0 rows"},
        {"inventories: XBFTXACC null", inventories, {{"shape", {{"inventories", "null"}}}}, "0 rows"},
        {"inventories: no rows inside", inventories, {{"shape", {{"inventories", "hollow"}}}}, "0 rows"},
        {"unrealized: XBBASLDRS null", unrealized, {{"shape", {{"unrealized", "null"}}}}, "0 rows"},
        {"unrealized: no rows inside", unrealized, {{"shape", {{"unrealized", "hollow"}}}}, "0 rows"},
        {"realized: XBBOPACCS absent", realized, {{"shape", {{"realized", "absent"}}}}, "0 rows"},
        {"realized: no rows inside", realized, {{"shape", {{"realized", "hollow"}}}}, "0 rows"},
        {"summary: XBBOPACCS null", summary, {{"shape", {{"realized", "null"}}}}, "0 rows"},
        {"summary: empty rows", summary, {{"rows", {{"realized", json::array()}}}}, "0 rows"},
        // A row that cannot be read: ResponseParseError, no partial list.
        {"inventories: second row does not read", inventories,
         {{"rows", {{"inventories", json::array({json::object(), json::array()})}}}},
         parse_error_text("missing field `date`")},
        {"unrealized: row does not read", unrealized, {{"rows", {{"unrealized", json::array({{{"date", 1}}})}}}},
         parse_error_text("invalid type: integer `1`, expected a string")},
        {"realized: row does not read", realized, {{"rows", {{"realized", json::array({{{"date", "20240102"}}})}}}},
         parse_error_text("missing field `comp`")},
        {"maintenance: detail row does not read", maintenance,
         {{"rows", {{"maintenance", json::array({{{"symb", "2330"}}})}}}}, parse_error_text("missing field `cixx`")},
        // Rows present but not an array.
        {"inventories: rows not an array", inventories, {{"rows", {{"inventories", {{"a", 1}}}}}}, not_a_sequence},
        {"unrealized: rows not an array", unrealized, {{"rows", {{"unrealized", {{"a", 1}}}}}}, not_a_sequence},
        {"realized: rows not an array", realized, {{"rows", {{"realized", {{"a", 1}}}}}}, not_a_sequence},
        // The bank-balance reader's failures as plain messages.
        {"bank: no balance rows", bank, {{"shape", {{"bank_remain", "absent"}}}}, "查無資料"},
        {"bank: no row in TWD", bank,
         {{"rows", {{"bank_remain", json::array({{{"curr", "USD"}}})}}}}, "查無資料"},
        {"bank: TWD row does not read", bank,
         {{"rows", {{"bank_remain", json::array({{{"curr", "TWD"}, {"comp", "6460"}}})}}}},
         "invalid type: string \"6460\", expected f64"},
        // The maintenance reader's own failure.
        {"maintenance: XPXFIAST absent", maintenance, {{"shape", {{"maintenance", "absent"}}}}, "查無資料"},
    };
    // Each case changes one call only, so the cases can run in any order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting before every case stops one case's switches from reaching the next.
        control({{"cmd", "reset_queries"}});
        set_queries(c.settings);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// Checks error kinds, not only texts. A missing bank-balance block and a rejected maintenance body
// come back as plain messages, while a rejected inventories body stays a DecodeError. A missing
// XPXFIAST block becomes an SdkError of kind EmptyTargetResponseError.
TEST_F(AccountQueries, ReaderFailuresBecomePlainMessagesWhereTheOperationSaysSo) {
    set_queries({{"shape", {{"bank_remain", "absent"}, {"maintenance", "rejected"}, {"inventories", "rejected"}}}});
    EXPECT_TRUE(is_message_error(sdk().bank_remain(kQueryAccount)));
    EXPECT_TRUE(is_message_error(sdk().maintenance(kQueryAccount)));
    auto inventories = sdk().inventories(kQueryAccount);
    ASSERT_FALSE(inventories.has_value());
    EXPECT_TRUE(inventories.error().holds<DecodeError>());
    set_queries({{"shape", {{"maintenance", "absent"}}}});
    auto maintenance = sdk().maintenance(kQueryAccount);
    ASSERT_FALSE(maintenance.has_value());
    ASSERT_NE(maintenance.error().get<records::SdkError>(), nullptr);
    EXPECT_EQ(maintenance.error().get<records::SdkError>()->kind(), records::SdkError::Kind::EmptyTargetResponseError);
}

}  // namespace
}  // namespace sdk_core
