// stock_info.cpp
//
// The stock-information queries of TradingSdk: the margin and short-selling quotas and the
// day-trade information of one stock. Both send the same request and differ in the reply row
// they read. Unlike the other operations they test the login before writing anything and then
// write a debug record without arguments.
#include <string>
#include <string_view>
#include <utility>

#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "records/margin_quota.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kStockInfoTarget = "sdk_core::zelvo::zelvo_sdk::stock_info";

// The reader's result with its error as a plain message error ("查無資料", "無資料" or the
// parse text): callers tell the failures apart by their text only.
template <class Record>
Result<Record> as_message_error(Result<Record, records::SdkError> read) {
    if (!read) return fail(Error::message(records::display_text(read.error())));
    return std::move(*read);
}

// The query both operations make: debug record `entry_tag` after the login test, the request
// for `symbol`, timing record `result_tag`, and the row `read` picks.
template <class Record>
Result<Record> stock_info_query(TradingSdk& sdk, const records::Account& account, std::string symbol,
                                std::string_view entry_tag, std::string_view result_tag,
                                Result<Record, records::SdkError> (*read)(const json&)) {
    return ops::run_operation(
        sdk,
        {.entry = [&] { SDK_DEBUG(kStockInfoTarget, "{}", entry_tag); },
         .login_test = ops::LoginTest::BeforeEntry,
         .result_tag = result_tag},
        [&] { return sdk.make_command(account, gateway::MarginLoanQuota::make(std::move(symbol))); },
        [&](const json& reply) { return as_message_error(read(reply)); });
}

}  // namespace

Result<records::MarginShortQuota> TradingSdk::margin_quota(const records::Account& account, std::string symbol) {
    return stock_info_query(*this, account, std::move(symbol), "[margin_quota]", "margin loan quota",
                            &records::MarginShortQuota::from_response);
}

Result<records::DayTradeStockInfo> TradingSdk::daytrade_and_stock_info(const records::Account& account,
                                                                        std::string symbol) {
    return stock_info_query(*this, account, std::move(symbol), "[daytrade_and_stock_info]", "daytrade_and_stock_info",
                            &records::DayTradeStockInfo::from_response);
}

}  // namespace sdk_core
