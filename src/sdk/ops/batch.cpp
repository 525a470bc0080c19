// batch.cpp
//
// The batch operations of TradingSdk: place, change quantity, change price and cancel many
// orders in one "BatXBFTXOrd" call, list the day's batches and the orders of one batch. The four
// order-changing batches are signed; the two listings are not.
//
// Thread safety: as TradingSdk (the caller holds the SDK mutex).
#include "sdk/trading_sdk.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/redact.hpp"
#include "gateway/json_debug.hpp"
#include "gateway/requests/calls.hpp"
#include "gateway/secret_keys.hpp"
#include "records/errors.hpp"
#include "records/text_form.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/ops/order_check.hpp"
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
                 show_masked(*result, gateway::kSecretKeys,
                             [](const json& body) { return gateway::json_debug_text(body); }));
    } else {
        SDK_INFO(kBatchTarget, "[batch order res] id=Err({})", result.error().debug());
    }
}

// The first item its check refuses, as the operation's error.
template <class T>
Result<void> check_each(const std::vector<T>& items) {
    for (const auto& item : items) RETURN_IF_ERROR(ops::check_order_record(item));
    return {};
}

// The frame of the three batches that change orders already placed.
ops::OperationFrame change_frame(std::function<void()> entry, std::function<Result<void>()> prepare = {}) {
    return {.entry = std::move(entry),
            .prepare = std::move(prepare),
            .result_tag = kBatchOrderTag,
            .result_record = log_batch_result};
}

}  // namespace

Result<std::vector<records::OrderResult>> TradingSdk::batch_place_order(const records::Account& account,
                                                                        std::vector<records::Order> orders) {
    return ops::run_operation(
        *this,
        {.entry = [&] {
             SDK_INFO(kClientTarget, "[batch place order] account={}, order_array={}",
                      records::to_single_line(account), list_text(orders));
             SDK_INFO(kBatchTarget, "[batch order] condition={}", list_text(orders));
         },
         .login_test = ops::LoginTest::BeforeEntry,
         // Check and cut alternate: when an order is refused, the warnings of the orders before
         // it have gone out.
         .prepare = [&]() -> Result<void> {
             for (auto& order : orders) {
                 RETURN_IF_ERROR(ops::check_order_record(order));
                 if (auto whole = fit_user_def(order.user_def)) {
                     send_event(records::Event::user_def_too_long(std::move(*whole)), kSendEventError, kBatchTarget);
                 }
             }
             return {};
         },
         .result_tag = kBatchOrderTag},
        [&] { return make_command(account, gateway::BatchOrders{.orders = std::move(orders)}); },
        read_batch_orders_reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_modify_quantity(
    const records::Account& account, std::vector<records::ModifyQuantity> changes) {
    return ops::run_operation(
        *this,
        change_frame(
            [&] {
                SDK_INFO(kClientTarget, "[batch modify volume] account={}, order_array={}",
                         records::to_single_line(account), list_text(changes));
            },
            [&] {
                SDK_INFO(kBatchTarget, "[batch order] condition={}", list_text(changes));
                return check_each(changes);
            }),
        [&] { return make_command(account, gateway::BatchModifyQuantity{.changes = std::move(changes)}); },
        read_batch_orders_reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_modify_price(const records::Account& account,
                                                                         std::vector<records::ModifyPrice> changes) {
    return ops::run_operation(
        *this,
        change_frame(
            [&] {
                SDK_INFO(kClientTarget, "[batch modify price] account={}, order_array={}",
                         records::to_single_line(account), list_text(changes));
            },
            [&] { return check_each(changes); }),
        [&] { return make_command(account, gateway::BatchModifyPrice{.changes = std::move(changes)}); },
        read_batch_orders_reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_cancel_order(
    const records::Account& account, std::vector<records::OrderResult> order_results) {
    return ops::run_operation(
        *this, change_frame([&] {
            SDK_INFO(kClientTarget, "[batch cancel order] account={}, order_array={}",
                     records::to_single_line(account), list_text(order_results));
        }),
        [&] { return make_command(account, gateway::BatchCancel{.order_results = std::move(order_results)}); },
        read_batch_orders_reply);
}

Result<std::vector<records::BatchResult>> TradingSdk::batch_order_lists(const records::Account& account) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[batch order list] account={}", records::to_single_line(account)); },
         .result_tag = "batch_order_list"},
        // Dated under the lock: the day of the call as the gateway sees it.
        [&] { return make_command(account, gateway::BatchOrderListRequest::today()); }, read_batch_list_reply);
}

Result<std::vector<records::OrderResult>> TradingSdk::batch_order_detail(const records::Account& account,
                                                                         records::BatchResult batch) {
    return ops::run_operation(
        *this,
        {.entry = [&] { SDK_INFO(kClientTarget, "[batch order detail] account={}", records::to_single_line(account)); },
         .result_tag = "batch_order_result"},
        [&] { return make_command(account, gateway::BatchOrderDetailRequest::from_batch_result(batch)); },
        read_batch_detail_reply);
}

}  // namespace sdk_core
