// The order and fill queries against the gateway simulator: what each sends, what it makes of
// the orders and fills the simulator holds, its records, and how it fails.
#include <gtest/gtest.h>

#include "records/errors.hpp"
#include "sdk/ops/query_session.hpp"

namespace sdk_core {
namespace {

using test_support::kQueryAccount;
using test_support::outcome_text;
using test_support::parse_error_text;

// Target of the dealt-history records that the fills query writes.
constexpr std::string_view kOrderResultTarget = "sdk_core::zelvo::zelvo_sdk::order_result";

// The keys every account request carries besides its own data.
json with_account_keys(json data) {
    // comp and sett match kQueryAccount's branch and account; domn, sbdm and _json are the same on
    // every account request.
    data["comp"] = "6460";
    data["sett"] = "9801234";
    data["domn"] = "1";
    data["sbdm"] = "0";
    data["_json"] = 1;
    return data;
}

class OrderQueries : public test_support::QuerySession {};

// Of the four book orders, B1 belongs to another account and A0 has another date. Only A1 and A2
// come back, in the order they were added.
TEST_F(OrderQueries, TodaysOrdersAskForTheLocalDateAndListTheAccountsOrdersInBookOrder) {
    add_orders(json::array({{{"comm", "A1"}, {"date", today()}},
                            {{"comm", "A2"}, {"date", today()}, {"txst", 0}, {"symb", "2603"}},
                            {{"comm", "B1"}, {"date", today()}, {"sett", "9802222"}},
                            {{"comm", "A0"}, {"date", "20000101"}}}));
    auto orders = sdk().get_order_results(kQueryAccount);
    ASSERT_TRUE(orders.has_value()) << orders.error().text();
    ASSERT_EQ(orders->size(), 2u);
    EXPECT_EQ((*orders)[0].order_no, "A1");
    EXPECT_EQ((*orders)[1].order_no, "A2");
    EXPECT_EQ((*orders)[1].stock_no, "2603");
    // A txst of 0 makes A2 a pre-order.
    EXPECT_TRUE((*orders)[1].is_pre_order);
    // A1 sets no market key, so its market type comes from the default row the simulator lays
    // under each added row.
    EXPECT_EQ((*orders)[0].market_type, records::MarketType::Common);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "GetXBFTXOrd");
    // The query for today's orders sends the local date and _zero, with no _verb.
    EXPECT_EQ(sent[0].second, with_account_keys({{"date", today()}, {"_zero", 0}}));
    EXPECT_TRUE(client_logged("[get_order_results] account=" + account_debug()));
    // Only the query for today's orders writes a closing [order_result] record under the client
    // target.
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[order_result]: "));
}

TEST_F(OrderQueries, OrderHistorySendsTheCallersDatesAndWritesNoTimingRecord) {
    add_orders(json::array({{{"comm", "H1"}, {"date", "20240102"}}, {{"comm", "H2"}, {"date", "20240105"}}}));
    // Only a start date is given, so the request carries no date1 and only H1 matches.
    auto one_day = sdk().order_history(kQueryAccount, "20240102", std::nullopt);
    ASSERT_TRUE(one_day.has_value()) << one_day.error().text();
    ASSERT_EQ(one_day->size(), 1u);
    EXPECT_EQ((*one_day)[0].order_no, "H1");
    auto range = sdk().order_history(kQueryAccount, "20240101", "20240131");
    ASSERT_TRUE(range.has_value()) << range.error().text();
    EXPECT_EQ(range->size(), 2u);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // _verb marks the history request; date1 is added only when an end date is given.
    EXPECT_EQ(sent[0].second, with_account_keys({{"date", "20240102"}, {"_verb", 1}, {"_zero", 0}}));
    EXPECT_EQ(sent[1].second,
              with_account_keys({{"date", "20240101"}, {"date1", "20240131"}, {"_verb", 1}, {"_zero", 0}}));
    // Dates are logged in optional form, as None or as Some with a quoted value.
    EXPECT_TRUE(client_logged("[order_history] account=" + account_debug() + ", date=20240102, date1=None"));
    EXPECT_TRUE(client_logged("[order_history] account=" + account_debug() +
                              ", date=20240101, date1=Some(\"20240131\")"));
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[order_result]: "));
}

// With no dates, the request still sends today's date, while the log shows both dates as None.
TEST_F(OrderQueries, FillHistoryDefaultsToTodayAndReadsTheBooksFills) {
    add_fills(json::array({{{"fxse", "F1"}, {"date", today()}, {"clor", nullptr}},
                           {{"fxse", "F2"}, {"date", today()}, {"losh", 2}, {"agsh", 500}}}));
    auto fills = sdk().filled_history(kQueryAccount, std::nullopt, std::nullopt);
    ASSERT_TRUE(fills.has_value()) << fills.error().text();
    ASSERT_EQ(fills->size(), 2u);
    EXPECT_EQ((*fills)[0].filled_no, "F1");
    // A null clor reads as an absent user_def.
    EXPECT_FALSE((*fills)[0].user_def.has_value());
    // losh 2 reads as Sell, and agsh gives the filled quantity.
    EXPECT_EQ((*fills)[1].buy_sell, records::BSAction::Sell);
    EXPECT_EQ((*fills)[1].filled_qty, 500);
    // F1 sets no comp, so its branch comes from the default row; a row with no comp at all fails
    // to read, as the failure table shows.
    EXPECT_EQ((*fills)[0].branch_no, "6460");

    auto ranged = sdk().filled_history(kQueryAccount, "20240101", "20240102");
    ASSERT_TRUE(ranged.has_value()) << ranged.error().text();
    EXPECT_TRUE(ranged->empty());

    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "GetXBFTXFIL");
    // The fills request uses GetXBFTXFIL. With no dates it sends today's date and no date1.
    EXPECT_EQ(sent[0].second, with_account_keys({{"date", today()}, {"_zero", 0}}));
    EXPECT_EQ(sent[1].second, with_account_keys({{"date", "20240101"}, {"date1", "20240102"}, {"_zero", 0}}));
    EXPECT_TRUE(client_logged("[filled] account=" + account_debug() + ", date=None, date1=None"));
    EXPECT_TRUE(client_logged("[filled] account=" + account_debug() +
                              ", date=Some(\"20240101\"), date1=Some(\"20240102\")"));
    // The dealt-history record names the date actually sent, which is today when the caller gave
    // none.
    EXPECT_TRUE(capture_.contains(log::Level::Info, kOrderResultTarget, "[dealt history] date=" + today()));
    EXPECT_TRUE(capture_.contains(log::Level::Info, kOrderResultTarget, "[dealt history] date=20240101"));
}

// Each round must still return the account and the two fixture rows, whatever range text was
// passed in.
TEST_F(OrderQueries, SettlementAsksPeriodFiveOnlyForThreeDaysAndReadsTheAccountAndRows) {
    struct Case {
        std::string range, period;
    };
    // Only the exact text "3d" maps to period 5. "0d", "3D", "", "3d " with its trailing space,
    // and "7d" all map to 0.
    const Case cases[] = {{"3d", "5"}, {"0d", "0"}, {"3D", "0"}, {"", "0"}, {"3d ", "0"}, {"7d", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto settlement = sdk().query_settlement(kQueryAccount, c.range);
        ASSERT_TRUE(settlement.has_value()) << settlement.error().text();
        EXPECT_EQ(settlement->account.branch_no, "6460");
        EXPECT_EQ(settlement->account.account, "9801234");
        ASSERT_TRUE(settlement->details.has_value());
        ASSERT_EQ(settlement->details->size(), 2u);
        EXPECT_EQ((*settlement->details)[0].buy_settlement, -580826);
        EXPECT_FALSE((*settlement->details)[1].buy_value.has_value());
        EXPECT_TRUE(client_logged("[query_settlement] account=" + account_debug() + ", range=\"" + c.range + "\""));
        auto sent = requests();
        ASSERT_FALSE(sent.empty());
        // back() is used because frames pile up across the rounds of this loop within one test.
        EXPECT_EQ(sent.back().first, "RepXBBOPLDR");
        EXPECT_EQ(sent.back().second,
                  with_account_keys({{"_oxtp", "300"}, {"asac", "0"}, {"peri", c.period}}));
    }
    // The settlement query writes no closing record under the client target.
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[query_settlement]: "));
}

TEST_F(OrderQueries, RangeIsEscapedInTheEntryRecord) {
    ASSERT_TRUE(sdk().query_settlement(kQueryAccount, "a\"b\\c").has_value());
    // The range is logged quoted, with quotes and backslashes escaped, so the input a"b\c is
    // recorded as "a\"b\\c".
    EXPECT_TRUE(client_logged("[query_settlement] account=" + account_debug() + ", range=\"a\\\"b\\\\c\""));
}

// Every row of the failure table, per operation: the simulator's switches and the result.
TEST_F(OrderQueries, FailureTable) {
    using Run = std::function<std::string()>;
    // Each run turns its result into one string, either the error text, "ok", or a row count, so
    // every row compares a single value.
    const Run today_orders = [] { return outcome_text(sdk().get_order_results(kQueryAccount)); };
    const Run history = [] { return outcome_text(sdk().order_history(kQueryAccount, "20240102", std::nullopt)); };
    const Run fills = [] { return outcome_text(sdk().filled_history(kQueryAccount, std::nullopt, std::nullopt)); };
    const Run settlement = [] { return outcome_text(sdk().query_settlement(kQueryAccount, "3d")); };
    // The text each query returns when the reply's list is absent, null or hollow.
    const std::string empty_target = "查無資料";
    // An order row with no date, which fails to read with a missing-field reason.
    const json bad_order = json::array({{{"domn", 1}}});
    // A fill row that lacks comp, which fails to read with a missing-field reason.
    const json bad_fill = json::array({{{"date", "20240102"}}});
    struct Case {
        std::string name;
        Run run;
        json settings;
        std::string expected;
    };
    // An absent or hollow list gives the no-data text, while a present empty array gives "0 rows".
    // The simulator's failure texts come back unchanged. A settlement body of the wrong type is
    // reported with the bare reason, not wrapped in the parse-error text.
    const std::vector<Case> cases = {
        {"orders: call fails", today_orders, {{"fail", {{"order_results", "系統忙碌"}}}}, "系統忙碌"},
        {"orders: no list", today_orders, {{"shape", {{"order_results", "absent"}}}}, empty_target},
        {"orders: hollow", today_orders, {{"shape", {{"order_results", "hollow"}}}}, empty_target},
        {"orders: empty list", today_orders, {{"rows", {{"order_results", json::array()}}}}, "0 rows"},
        {"orders: not a list", today_orders, {{"rows", {{"order_results", {{"a", 1}}}}}},
         parse_error_text("invalid type: map, expected a sequence")},
        {"orders: a row that does not read", today_orders, {{"rows", {{"order_results", bad_order}}}},
         parse_error_text("missing field `date`")},
        {"history: call fails", history, {{"fail", {{"order_history", "查詢失敗"}}}}, "查詢失敗"},
        {"history: no list", history, {{"shape", {{"order_history", "null"}}}}, empty_target},
        {"history: a row that does not read", history, {{"rows", {{"order_history", bad_order}}}},
         parse_error_text("missing field `date`")},
        {"fills: call fails", fills, {{"fail", {{"fills", "系統忙碌"}}}}, "系統忙碌"},
        {"fills: body not a fill reply", fills, {{"shape", {{"fills", "rejected"}}}},
         parse_error_text("invalid type: string \"not a reply object\", expected struct FilledResponse")},
        {"fills: no XBFTXFILS", fills, {{"shape", {{"fills", "absent"}}}}, empty_target},
        {"fills: XBFTXFILS null", fills, {{"shape", {{"fills", "null"}}}}, empty_target},
        {"fills: no inner list", fills, {{"shape", {{"fills", "hollow"}}}}, empty_target},
        {"fills: empty list", fills, {{"rows", {{"fills", json::array()}}}}, "0 rows"},
        {"fills: inner list not an array", fills, {{"rows", {{"fills", "rows"}}}},
         parse_error_text("invalid type: string \"rows\", expected a sequence")},
        {"fills: a row that does not read", fills, {{"rows", {{"fills", bad_fill}}}},
         parse_error_text("missing field `comp`")},
        {"settlement: call fails", settlement, {{"fail", {{"settlement", "系統忙碌"}}}}, "系統忙碌"},
        {"settlement: body not a settlement reply", settlement, {{"shape", {{"settlement", "rejected"}}}},
         "invalid type: string \"not a reply object\", expected struct SettlementResponse"},
        {"settlement: no XBBOPACCS", settlement, {{"shape", {{"settlement", "absent"}}}}, empty_target},
        {"settlement: no ptid", settlement, {{"shape", {{"settlement", "hollow"}}}}, empty_target},
        {"settlement: rows not an array", settlement, {{"rows", {{"settlement", {{"a", 1}}}}}},
         parse_error_text("invalid type: map, expected a sequence")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the default answers, so switches set by the previous row do not
        // stack.
        control({{"cmd", "reset_queries"}});
        set_queries(c.settings);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// With the flag down, every query fails with the not-logged-in text before any frame is sent, yet
// the entry records are still written.
TEST_F(OrderQueries, NothingIsSentBeforeALogin) {
    // The flag is lowered directly here; SetUp raises it again for the next test.
    sdk().login_flag()->store(false);
    EXPECT_EQ(outcome_text(sdk().get_order_results(kQueryAccount)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().order_history(kQueryAccount, "20240102", std::nullopt)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().filled_history(kQueryAccount, std::nullopt, std::nullopt)), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().query_settlement(kQueryAccount, "3d")), "Not Login Error");
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(client_logged("[get_order_results] account=" + account_debug()));
    EXPECT_TRUE(client_logged("[filled] account=" + account_debug() + ", date=None, date1=None"));
    // No reply arrives, so neither the closing order_result record nor the dealt-history record is
    // written.
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[order_result]: "));
    EXPECT_FALSE(logged_with_prefix(kOrderResultTarget, "[dealt history]"));
}

}  // namespace
}  // namespace sdk_core
