// The stock-information queries against the gateway simulator: the request, the row each picks,
// the login test before any record, and every row of their failure table.
#include <functional>

#include <gtest/gtest.h>

#include "sdk/ops/query_session.hpp"

namespace sdk_core {
namespace {

using test_support::is_message_error;
using test_support::kQueryAccount;
using test_support::outcome_text;

// Checks margin_quota and daytrade_and_stock_info against the gateway simulator through the
// QuerySession fixture. Both calls send the same RepXBIFSINS request built by request_for;
// margin_quota reads the row whose "ggno" is 3, and daytrade_and_stock_info reads a row of another
// kind. Each test drives the SDK and then inspects the requests the simulator recorded and the log
// entries the fixture captured, with kStockInfoTarget as the target of the debug records. A
// cleared login flag must stop both calls before any frame is sent or any record is written.
constexpr std::string_view kStockInfoTarget = "sdk_core::zelvo::zelvo_sdk::stock_info";

// Every key except "symb" is fixed, and tests compare whole objects, so any key the SDK adds,
// drops or retypes fails the comparison. "_json" is the number 1, not a string.
json request_for(std::string_view symbol) {
    return {{"comp", "6460"}, {"sett", "9801234"}, {"domn", "1"}, {"sbdm", "0"}, {"_json", 1},
            {"lino", "0"},    {"symb", symbol},    {"mark", "TAIEX"}, {"_mref", "2"}};
}

class StockInfoQueries : public test_support::QuerySession {};

TEST_F(StockInfoQueries, MarginQuotaReadsTheKind3RowAndDayTradeTheOther) {
    auto quota = sdk().margin_quota(kQueryAccount, "2330");
    ASSERT_TRUE(quota.has_value()) << quota.error().text();
    EXPECT_EQ(quota->stock_no, "2330");
    EXPECT_EQ(quota->date, today());
    EXPECT_EQ(quota->margin_tradable_quota, 15000);
    EXPECT_EQ(quota->short_ratio, 90);

    auto daytrade = sdk().daytrade_and_stock_info(kQueryAccount, "2330");
    ASSERT_TRUE(daytrade.has_value()) << daytrade.error().text();
    EXPECT_EQ(daytrade->daytrade_orig_quota, 500000);
    EXPECT_EQ(daytrade->status, 0);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // Both readers send the same operation code and identical parameters. They differ only in
    // which row of the reply they take.
    for (const auto& [code, params] : sent) {
        EXPECT_EQ(code, "RepXBIFSINS");
        EXPECT_EQ(params, request_for("2330"));
    }
    EXPECT_TRUE(capture_.contains(log::Level::Debug, kStockInfoTarget, "[margin_quota]"));
    EXPECT_TRUE(capture_.contains(log::Level::Debug, kStockInfoTarget, "[daytrade_and_stock_info]"));
    // margin_quota's client record is tagged "[margin loan quota]: " rather than with the method
    // name, and the negative check below confirms that the method name never appears there.
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[margin loan quota]: "));
    EXPECT_TRUE(logged_with_prefix(kClientTarget, "[daytrade_and_stock_info]: "));
    EXPECT_FALSE(logged_with_prefix(kClientTarget, "[margin_quota]"));
}

TEST_F(StockInfoQueries, TheSymbolIsSentUnchanged) {
    // An empty symbol, a zero code and a trailing space each go out exactly as given, so the SDK
    // neither rejects, pads nor trims the symbol.
    for (std::string symbol : {"", "0000", "2330 "}) {
        SCOPED_TRACE(symbol);
        ASSERT_TRUE(sdk().margin_quota(kQueryAccount, symbol).has_value());
        // back() is the request just made, so each pass of the loop checks only its own call.
        EXPECT_EQ(requests().back().second, request_for(symbol));
    }
}

TEST_F(StockInfoQueries, BeforeALoginNothingIsWrittenOrSent) {
    // Clearing the shared login flag directly puts the SDK in the not-logged-in state without any
    // logout call.
    sdk().login_flag()->store(false);
    EXPECT_EQ(outcome_text(sdk().margin_quota(kQueryAccount, "2330")), "Not Login Error");
    EXPECT_EQ(outcome_text(sdk().daytrade_and_stock_info(kQueryAccount, "2330")), "Not Login Error");
    // There are no frames and no captured entries of any level: the login test runs before both
    // the debug record and the client record.
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(capture_.entries().empty());
}

// Every row of the failure table, for both readers: the rows the simulator answers and the result.
TEST_F(StockInfoQueries, FailureTable) {
    using Run = std::function<std::string()>;
    const Run margin = [] { return outcome_text(sdk().margin_quota(kQueryAccount, "2330")); };
    const Run daytrade = [] { return outcome_text(sdk().daytrade_and_stock_info(kQueryAccount, "2330")); };
    // Wraps a value as the simulator's "stock_info" rows setting. A non-array value, as in the
    // last case, makes the reader fail on the shape of the rows rather than on their content.
    auto rows = [](json r) { return json{{"rows", {{"stock_info", std::move(r)}}}}; };
    struct Case {
        std::string name;
        Run run;
        json settings;
        std::string expected;
    };
    // Absent rows (the "absent" and "hollow" shapes) give "查無資料", while an empty or unmatched
    // array gives "無資料". A row that does not decode passes the decoder's message through
    // unchanged. In the kind-3 case the first row reads and the second lacks "ggdd", so
    // margin_quota does not stop at the first kind-3 row that reads.
    const std::vector<Case> cases = {
        {"margin: call fails", margin, {{"fail", {{"stock_info", "系統忙碌"}}}}, "系統忙碌"},
        {"daytrade: call fails", daytrade, {{"fail", {{"stock_info", "系統忙碌"}}}}, "系統忙碌"},
        {"margin: no rows", margin, {{"shape", {{"stock_info", "absent"}}}}, "查無資料"},
        {"daytrade: no rows", daytrade, {{"shape", {{"stock_info", "hollow"}}}}, "查無資料"},
        {"margin: empty rows", margin, rows(json::array()), "無資料"},
        {"daytrade: empty rows", daytrade, rows(json::array()), "無資料"},
        {"daytrade: only kind 3", daytrade, rows(json::array({{{"ggno", 3}, {"ggdd", "20240102"}}})), "無資料"},
        {"margin: no kind 3", margin, rows(json::array({{{"ggno", 1}, {"ggdd", "20240102"}}})), "無資料"},
        {"margin: a kind-3 row that does not read", margin,
         rows(json::array({{{"ggno", 3}, {"ggdd", "20240102"}}, {{"ggno", 3}}})), "missing field `ggdd`"},
        {"daytrade: a row that does not read", daytrade,
         rows(json::array({{{"ggno", 1}, {"ggdd", "20240102"}, {"ggso", 1.5}}})),
         "invalid type: floating point `1.5`, expected i64"},
        {"margin: rows not an array", margin, rows({{"a", 1}}), "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting before every case keeps an earlier case's fail, shape or rows setting from
        // leaking into the next one.
        control({{"cmd", "reset_queries"}});
        set_queries(c.settings);
        EXPECT_EQ(c.run(), c.expected);
    }
    // The empty-array case is checked once more for the kind of error, not only its text: both
    // readers must return a message error.
    control({{"cmd", "reset_queries"}});
    set_queries(rows(json::array()));
    EXPECT_TRUE(is_message_error(sdk().margin_quota(kQueryAccount, "2330")));
    EXPECT_TRUE(is_message_error(sdk().daytrade_and_stock_info(kQueryAccount, "2330")));
}

}  // namespace
}  // namespace sdk_core
