// order.cpp
//
// The single-order operations of TradingSdk: place, cancel, change price, change quantity. Each
// refuses before sending what its check refuses, makes one signed "SetXBFTXOrd" call under the
// connector mutex and reads the reply's "XBFTXORD" as one order.
//
// Thread safety: as TradingSdk (the caller holds the SDK mutex).
#include "sdk/trading_sdk.hpp"

#include <string>
#include <utility>

#include "gateway/requests/calls.hpp"
#include "records/cancel_order.hpp"
#include "records/errors.hpp"
#include "records/text_form.hpp"
#include "sdk/order_replies.hpp"
#include "sdk/user_def.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kOrderTarget = "sdk_core::zelvo::zelvo_sdk::order";
constexpr std::string_view kSendEventError = "send event error";

Error order_check_error(records::OrderCheckError e) {
    return Error::from(records::SdkError::order_check(std::move(e)));
}

}  // namespace

Result<records::OrderResult> TradingSdk::place_order(const records::Account& account, records::Order order,
                                                     bool is_async) {
    SDK_INFO(kClientTarget, "[place_order] account={},order={}, is_async={}", records::to_single_line(account),
             records::to_single_line(order), is_async);
    RETURN_IF_ERROR(require_login());
    if (auto checked = order.check(); !checked) return fail(order_check_error(std::move(checked).error()));
    if (auto whole = fit_user_def(order.user_def)) {
        send_event(records::Event::user_def_too_long(std::move(*whole)), kSendEventError, kOrderTarget);
    }
    const auto command = make_command(account, std::move(order), {.is_async = is_async, .oxtp = std::nullopt});
    ASSIGN_OR_RETURN(json reply, timed_call("place_order", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(connector, command);
                     }));
    return read_order_reply(reply);
}

Result<records::OrderResult> TradingSdk::cancel_order(const records::Account& account,
                                                      records::OrderResult order_result, bool is_async) {
    SDK_INFO(kClientTarget, "[cancel_order] order={}, is_async={}", records::to_single_line(order_result), is_async);
    RETURN_IF_ERROR(require_login());
    // Built before the connector is locked rather than under it: a refusal still sends nothing
    // and writes no timing record.
    auto cancel = records::cancel_from_order_result(order_result);
    if (!cancel) return fail(Error::from(std::move(cancel).error()));
    const auto command = make_command(account, std::move(*cancel), {.is_async = is_async, .oxtp = std::nullopt});
    ASSIGN_OR_RETURN(json reply, timed_call("cancel_order", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(connector, command);
                     }));
    return read_order_reply(reply);
}

Result<records::OrderResult> TradingSdk::modify_price(const records::Account& account,
                                                      records::ModifyPrice modify_price, bool is_async) {
    SDK_INFO(kClientTarget, "[modify_price] order={},is_async={}", records::to_single_line(modify_price), is_async);
    RETURN_IF_ERROR(require_login());
    if (auto checked = modify_price.check(); !checked) return fail(order_check_error(std::move(checked).error()));
    const auto command = make_command(account, std::move(modify_price),
                                      {.is_async = is_async, .oxtp = records::FunctionType::ModifyPrice});
    ASSIGN_OR_RETURN(json reply, timed_call("modify_price", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(connector, command);
                     }));
    return read_order_reply(reply);
}

Result<records::OrderResult> TradingSdk::modify_quantity(const records::Account& account,
                                                         records::ModifyQuantity modify_quantity, bool is_async) {
    SDK_INFO(kClientTarget, "[modify_quantity] order={}, is_async={}", records::to_single_line(modify_quantity),
             is_async);
    RETURN_IF_ERROR(require_login());
    if (auto checked = modify_quantity.check(); !checked) return fail(order_check_error(std::move(checked).error()));
    const auto command = make_command(account, std::move(modify_quantity),
                                      {.is_async = is_async, .oxtp = records::FunctionType::ModifyQuantity});
    ASSIGN_OR_RETURN(json reply, timed_call("modify_quantity", [&](gateway::WsConnector& connector) {
                         return gateway::send_request(connector, command);
                     }));
    return read_order_reply(reply);
}

}  // namespace sdk_core
