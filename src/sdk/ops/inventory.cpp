// inventory.cpp
//
// The account queries of TradingSdk: inventories, bank balance, unrealized and realized gains
// and losses (detail and summary) and the maintenance margin. Read-only: no events, no change of
// SDK state. Where a reply has nothing to list, the list queries answer an empty list.
#include <string>
#include <vector>

#include "gateway/requests/calls.hpp"
#include "records/bank_remain.hpp"
#include "records/decode.hpp"
#include "records/errors.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/margin_quota.hpp"
#include "records/realized.hpp"
#include "records/unrealized.hpp"
#include "records/text_form.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

// The symbol whose day-trade information carries the trading date of the realized queries.
constexpr std::string_view kTradingDateSymbol = "0000";
constexpr std::string_view kRealizedEntryTag = "[realized gains and loses] account=";
constexpr std::string_view kRealizedResultTag = "inventory_stock_detail_result";

// The maintenance query's answer to a body its wrapper reader rejects (the reader's own error
// is dropped).
Error empty_response_error() { return Error::message("Empty response"); }

// The wrapper record of a reply body, or the decoder's error (its display text is the decoder's).
template <class Response>
Result<Response> read_wrapper(const json& reply) {
    auto response = records::decode<Response>(reply);
    if (!response) return fail(Error::from(std::move(response.error())));
    return std::move(*response);
}

// A list reader's result as the list queries answer it: nothing to list (EmptyTargetResponseError)
// is an empty list; every other error is passed up.
template <class Record>
Result<std::vector<Record>> empty_when_nothing_to_list(Result<std::vector<Record>, records::SdkError> rows) {
    if (rows) return std::move(*rows);
    if (rows.error().kind() == records::SdkError::Kind::EmptyTargetResponseError) return std::vector<Record>{};
    return fail(Error::from(std::move(rows.error())));
}

// The trading date of the realized queries: the date of the day-trade information of "0000".
// Its failure (its own login test included) is the realized query's, unchanged.
Result<std::string> realized_trading_date(TradingSdk& sdk, const records::Account& account) {
    ASSIGN_OR_RETURN(records::DayTradeStockInfo info,
                     sdk.daytrade_and_stock_info(account, std::string(kTradingDateSymbol)));
    return std::move(info.date);
}

// The realized gains and losses reply for the trading date, read as its wrapper record.
Result<records::RealizedResponse> realized_reply(TradingSdk& sdk, const records::Account& account,
                                                 const std::string& date) {
    return ops::run_operation(
        sdk,
        {.entry = [&] { SDK_INFO(kClientTarget, "{}{}", kRealizedEntryTag, records::to_single_line(account)); },
         .result_tag = kRealizedResultTag},
        [&] { return sdk.make_command(account, gateway::RealizedProfit::make(date, date)); },
        read_wrapper<records::RealizedResponse>);
}

}  // namespace

Result<std::vector<records::Inventory>> TradingSdk::inventories(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[get inventories] account={}", records::to_single_line(account)); },
         .result_tag = "inventory_result"},
        [&] { return make_command(account, gateway::methods::Inventory::make()); },
        [](const json& reply) -> Result<std::vector<records::Inventory>> {
            ASSIGN_OR_RETURN(auto response, read_wrapper<records::InventoryResponse>(reply));
            auto rows = records::inventories_from_response(response);
            if (!rows) return fail(Error::from(std::move(rows.error())));
            return std::move(*rows);
        });
}

Result<records::BankRemain> TradingSdk::bank_remain(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[bank remain] account={}", records::to_single_line(account)); },
         .result_tag = "bank remain"},
        [&] { return make_command(account, gateway::methods::BankRemain::make()); },
        [](const json& reply) -> Result<records::BankRemain> {
            auto balance = records::BankRemain::from_response(reply);
            if (!balance) return fail(Error::message(records::display_text(balance.error())));
            return std::move(*balance);
        });
}

Result<std::vector<records::UnrealizedData>> TradingSdk::unrealized_gains_and_loses(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry =
             [&] {
                 SDK_INFO(kClientTarget, "[unrealized gains and loses] account={}", records::to_single_line(account));
             },
         .result_tag = "inventory_stock_detail_result"},
        [&] { return make_command(account, gateway::UnrealizedProfit::make()); },
        [](const json& reply) -> Result<std::vector<records::UnrealizedData>> {
            ASSIGN_OR_RETURN(auto response, read_wrapper<records::UnrealizedResponse>(reply));
            return empty_when_nothing_to_list(records::unrealized_from_response(response.positions));
        });
}

Result<std::vector<records::RealizedData>> TradingSdk::realized_gains_and_loses(const records::Account& account) {
    ASSIGN_OR_RETURN(std::string date, realized_trading_date(*this, account));
    ASSIGN_OR_RETURN(records::RealizedResponse response, realized_reply(*this, account, date));
    return empty_when_nothing_to_list(records::realized_from_response(response.trades));
}

Result<std::vector<records::RealizedSummary>> TradingSdk::realized_gains_and_loses_summary(
    const records::Account& account) {
    ASSIGN_OR_RETURN(std::string date, realized_trading_date(*this, account));
    ASSIGN_OR_RETURN(records::RealizedResponse response, realized_reply(*this, account, date));
    return empty_when_nothing_to_list(records::realized_summary(response.trades, date, date));
}

Result<records::MaintenanceData> TradingSdk::maintenance(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[maintenance] account={}", records::to_single_line(account)); },
         .result_tag = "maintenance"},
        [&] { return make_command(account, gateway::MaintenanceNew::make(account.account)); },
        [&](const json& reply) -> Result<records::MaintenanceData> {
            auto response = records::decode<records::MaintenanceNewResponse>(reply);
            if (!response) return fail(empty_response_error());
            auto data = records::MaintenanceData::from_response(std::move(response->maintenance), account.account,
                                                                account.branch_no);
            if (!data) return fail(Error::from(std::move(data.error())));
            return std::move(*data);
        });
}

}  // namespace sdk_core
