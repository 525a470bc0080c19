// stock_info.cpp
//
// The stock-information queries of TradingSdk: the margin and short-selling quotas and the
// day-trade information of one stock. Both send the same request and differ in the reply row
// they read. Unlike the other operations they test the login before writing anything and then
// write a debug record without arguments.
#include <string>

#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "records/margin_quota.hpp"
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

}  // namespace

Result<records::MarginShortQuota> TradingSdk::margin_quota(const records::Account& account, std::string symbol) {
    RETURN_IF_ERROR(require_login());
    SDK_DEBUG(kStockInfoTarget, "[margin_quota]");
    ASSIGN_OR_RETURN(json reply, timed_call("margin loan quota", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(
                             connector, make_command(account, gateway::MarginLoanQuota::make(std::move(symbol))));
                     }));
    return as_message_error(records::MarginShortQuota::from_response(reply));
}

Result<records::DayTradeStockInfo> TradingSdk::daytrade_and_stock_info(const records::Account& account,
                                                                        std::string symbol) {
    RETURN_IF_ERROR(require_login());
    SDK_DEBUG(kStockInfoTarget, "[daytrade_and_stock_info]");
    ASSIGN_OR_RETURN(json reply, timed_call("daytrade_and_stock_info", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(
                             connector, make_command(account, gateway::MarginLoanQuota::make(std::move(symbol))));
                     }));
    return as_message_error(records::DayTradeStockInfo::from_response(reply));
}

}  // namespace sdk_core
