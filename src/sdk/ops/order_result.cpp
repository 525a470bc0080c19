// order_result.cpp
//
// The order and fill queries of TradingSdk: today's orders, the order history, the fill history
// and the settlement amounts of a period. Read-only: no events, no change of SDK state.
#include <optional>
#include <string>
#include <vector>

#include "core/text_escape.hpp"
#include "gateway/requests/calls.hpp"
#include "records/decode.hpp"
#include "records/errors.hpp"
#include "records/filled.hpp"
#include "records/order_result.hpp"
#include "records/reply_pointer.hpp"
#include "records/settlement.hpp"
#include "records/text_form.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kOrderResultTarget = "sdk_core::zelvo::zelvo_sdk::order_result";
constexpr std::string_view kOrderListPointer = "/XBFTXORDS/XBFTXORDS";
// The settlement period the range "3d" asks for; every other range asks for "0".
constexpr std::string_view kThreeDayRange = "3d";
constexpr std::string_view kThreeDayPeriod = "5";
constexpr std::string_view kDefaultPeriod = "0";

// The debug form of an optional text in the entry records: None, or Some("...") escaped.
std::string optional_debug(const std::optional<std::string>& text) {
    return text ? "Some(" + quoted_debug(*text) + ")" : std::string("None");
}

// The order list of an order-query reply: "查無資料" when the reply has none, the decoder's text
// as ResponseParseError when it does not read.
Result<std::vector<records::OrderResult>> read_order_list(const json& reply) {
    const json* rows = records::find_at(reply, kOrderListPointer);
    if (rows == nullptr) return fail(Error::from(records::SdkError::empty_target_response()));
    auto orders = records::read_order_result_list(*rows);
    if (!orders) return fail(Error::from(records::SdkError::response_parse(orders.error().text)));
    return std::move(*orders);
}

}  // namespace

Result<std::vector<records::OrderResult>> TradingSdk::get_order_results(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[get_order_results] account={}", records::to_single_line(account)); },
         .result_tag = "order_result"},
        [&] { return make_command(account, gateway::OrderResultRequest::today()); }, read_order_list);
}

Result<std::vector<records::OrderResult>> TradingSdk::order_history(const records::Account& account, std::string date,
                                                                    std::optional<std::string> date1) {
    return ops::run_operation(
        *this,
        {.entry =
             [&] {
                 SDK_INFO(kClientTarget, "[order_history] account={}, date={}, date1={}",
                          records::to_single_line(account), date, optional_debug(date1));
             }},
        [&] {
            return make_command(account, gateway::OrderHistoryRequest::make(std::move(date), std::move(date1)));
        },
        read_order_list);
}

Result<std::vector<records::FilledData>> TradingSdk::filled_history(const records::Account& account,
                                                                    std::optional<std::string> date,
                                                                    std::optional<std::string> date1) {
    std::optional<gateway::DealtHistoryRequest> request;
    return ops::run_operation(
        *this,
        {.entry =
             [&] {
                 SDK_INFO(kClientTarget, "[filled] account={}, date={}, date1={}", records::to_single_line(account),
                          optional_debug(date), optional_debug(date1));
             },
         .prepare =
             [&]() -> Result<void> {
                 request = gateway::DealtHistoryRequest::make(std::move(date), std::move(date1));
                 SDK_INFO(kOrderResultTarget, "[dealt history] date={}", request->date);
                 return {};
             }},
        [&] { return make_command(account, std::move(*request)); },
        // A body that is no fill reply is a malformed reply (ResponseParseError), like an inner
        // list that is not an array; both carry the decoder's text.
        [](const json& reply) -> Result<std::vector<records::FilledData>> {
            auto fills = records::FilledData::from_response(reply);
            if (!fills) return fail(Error::from(std::move(fills.error())));
            return std::move(*fills);
        });
}

Result<records::SettlementData> TradingSdk::query_settlement(const records::Account& account, std::string range) {
    return ops::run_operation(
        *this,
        {.entry =
             [&] {
                 SDK_INFO(kClientTarget, "[query_settlement] account={}, range={}", records::to_single_line(account),
                          quoted_debug(range));
             }},
        [&] {
            const std::string_view period = range == kThreeDayRange ? kThreeDayPeriod : kDefaultPeriod;
            return make_command(account, records::QuerySettlementsRequest::make(std::string(period)));
        },
        [](const json& reply) -> Result<records::SettlementData> {
            auto response = records::decode<records::SettlementResponse>(reply);
            if (!response) return fail(Error::message(std::move(response.error().text)));
            auto settlement = records::SettlementData::from_response(response->settlement);
            if (!settlement) return fail(Error::from(std::move(settlement.error())));
            return std::move(*settlement);
        });
}

}  // namespace sdk_core
