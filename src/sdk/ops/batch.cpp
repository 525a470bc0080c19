// batch.cpp
//
// The batch operations of TradingSdk: place, change quantity, change price and cancel many
// orders in one "BatXBFTXOrd" call, list the day's batches and the orders of one batch. The four
// order-changing batches are signed; the two listings are not.
//
// Thread safety: as TradingSdk (the caller holds the SDK mutex).
#include "sdk/trading_sdk.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/redact.hpp"
#include "gateway/json_debug.hpp"
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "records/text_form.hpp"
#include "sdk/order_replies.hpp"
#include "sdk/user_def.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kBatchTarget = "sdk_core::zelvo::zelvo_sdk::batch";
constexpr std::string_view kSendEventError = "send event error";
constexpr std::string_view kBatchOrderTag = "batch_order";

template <class T>
std::string list_text(const std::vector<T>& items) {
    return records::value_text(items, records::Layout::SingleLine);
}

// The result record of the order-changing batches: the call's outcome in debug form.
void log_batch_result(const Result<json>& result) {
    if (result) {
        SDK_INFO(kBatchTarget, "[batch order res] id=Ok({})",
                 show_masked(*result, false, [](const json& body) { return gateway::json_debug_text(body); }));
    } else {
        SDK_INFO(kBatchTarget, "[batch order res] id=Err({})", result.error().debug());
    }
}

Error order_check_error(records::OrderCheckError e) {
    return Error::from(records::SdkError::order_check(std::move(e)));
}

// The first item its check refuses, as the operation's error.
template <class T>
Result<void> check_each(const std::vector<T>& items) {
    for (const auto& item : items) {
        if (auto checked = item.check(); !checked) return fail(order_check_error(std::move(checked).error()));
    }
    return {};
}

}  // namespace

Result<std::vector<records::OrderResult>> TradingSdk::batch_place_order(const records::Account& account,
                                                                        std::vector<records::Order> orders) {
    RETURN_IF_ERROR(require_login());
    SDK_INFO(kClientTarget, "[batch place order] account={}, order_array={}", records::to_single_line(account),
             list_text(orders));
    SDK_INFO(kBatchTarget, "[batch order] condition={}", list_text(orders));
    // Check and cut alternate: when an order is refused, the warnings of the orders before it
    // have gone out.
    for (auto& order : orders) {
        if (auto checked = order.check(); !checked) return fail(order_check_error(std::move(checked).error()));
        if (auto whole = fit_user_def(order.user_def)) {
            send_event(records::Event::user_def_too_long(std::move(*whole)), kSendEventError, kBatchTarget);
        }
    }
    const auto command = make_command(account, gateway::BatchOrders{.orders = std::move(orders)});
    ASSIGN_OR_RETURN(json reply, timed_call(kBatchOrderTag, [&](gateway::WsConnector& connector) {
                         return gateway::send_request(connector, command);
                     }));
    return read_batch_orders_reply(reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_modify_quantity(
    const records::Account& account, std::vector<records::ModifyQuantity> changes) {
    SDK_INFO(kClientTarget, "[batch modify volume] account={}, order_array={}", records::to_single_line(account),
             list_text(changes));
    RETURN_IF_ERROR(require_login());
    SDK_INFO(kBatchTarget, "[batch order] condition={}", list_text(changes));
    RETURN_IF_ERROR(check_each(changes));
    const auto command = make_command(account, gateway::BatchModifyQuantity{.changes = std::move(changes)});
    auto reply = timed_call(kBatchOrderTag, [&](gateway::WsConnector& connector) {
        return gateway::send_request(connector, command);
    });
    log_batch_result(reply);
    if (!reply) return fail(std::move(reply).error());
    return read_batch_orders_reply(*reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_modify_price(const records::Account& account,
                                                                         std::vector<records::ModifyPrice> changes) {
    SDK_INFO(kClientTarget, "[batch modify price] account={}, order_array={}", records::to_single_line(account),
             list_text(changes));
    RETURN_IF_ERROR(require_login());
    RETURN_IF_ERROR(check_each(changes));
    const auto command = make_command(account, gateway::BatchModifyPrice{.changes = std::move(changes)});
    auto reply = timed_call(kBatchOrderTag, [&](gateway::WsConnector& connector) {
        return gateway::send_request(connector, command);
    });
    log_batch_result(reply);
    if (!reply) return fail(std::move(reply).error());
    return read_batch_orders_reply(*reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_cancel_order(
    const records::Account& account, std::vector<records::OrderResult> order_results) {
    SDK_INFO(kClientTarget, "[batch cancel order] account={}, order_array={}", records::to_single_line(account),
             list_text(order_results));
    RETURN_IF_ERROR(require_login());
    const auto command = make_command(account, gateway::BatchCancel{.order_results = std::move(order_results)});
    auto reply = timed_call(kBatchOrderTag, [&](gateway::WsConnector& connector) {
        return gateway::send_request(connector, command);
    });
    log_batch_result(reply);
    if (!reply) return fail(std::move(reply).error());
    return read_batch_orders_reply(*reply);
}

Result<std::vector<records::BatchResult>> TradingSdk::batch_order_lists(const records::Account& account) {
    SDK_INFO(kClientTarget, "[batch order list] account={}", records::to_single_line(account));
    RETURN_IF_ERROR(require_login());
    ASSIGN_OR_RETURN(json reply, timed_call("batch_order_list", [&](gateway::WsConnector& connector) {
                         // Dated under the lock: the day of the call as the gateway sees it.
                         const auto command = make_command(account, gateway::BatchOrderListRequest::today());
                         return gateway::send_request(connector, command);
                     }));
    return read_batch_list_reply(reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_order_detail(const records::Account& account,
                                                                         records::BatchResult batch) {
    SDK_INFO(kClientTarget, "[batch order detail] account={}", records::to_single_line(account));
    RETURN_IF_ERROR(require_login());
    ASSIGN_OR_RETURN(json reply, timed_call("batch_order_result", [&](gateway::WsConnector& connector) {
                         const auto command =
                             make_command(account, gateway::BatchOrderDetailRequest::from_batch_result(batch));
                         return gateway::send_request(connector, command);
                     }));
    return read_batch_detail_reply(reply);
}

}  // namespace sdk_core
