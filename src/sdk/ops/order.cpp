// order.cpp
//
// The single-order operations of TradingSdk: place, cancel, change price, change quantity. Each
// refuses before sending what its check refuses, makes one signed "SetXBFTXOrd" call under the
// connector mutex and reads the reply's "XBFTXORD" as one order.
//
// Thread safety: as TradingSdk (the caller holds the SDK mutex).
#include "sdk/trading_sdk.hpp"

#include <optional>
#include <string>
#include <utility>

#include "gateway/requests/calls.hpp"
#include "records/cancel_order.hpp"
#include "records/errors.hpp"
#include "records/text_form.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/ops/order_check.hpp"
#include "sdk/order_replies.hpp"
#include "sdk/user_def.hpp"

namespace sdk_core {
namespace {

// Log target of the user_def events sent by place_order.
constexpr std::string_view kOrderTarget = "sdk_core::zelvo::zelvo_sdk::order";
// The text logged under kOrderTarget when such an event fails to send.
constexpr std::string_view kSendEventError = "send event error";

}  // namespace

// Uses the default AfterEntry login test, so the entry record is written even before a login, and
// the operation then ends with require_login's error.
Result<records::OrderResult> TradingSdk::place_order(const records::Account& account, records::Order order,
                                                     bool is_async) {
    // The order is moved into the command only inside make_request, which runs under the connector
    // lock after prepare has checked it and fitted its user_def.
    return ops::run_operation(
        *this,
        {.entry = [&] {
             SDK_INFO(kClientTarget, "[place_order] account={},order={}, is_async={}", records::to_single_line(account),
                      records::to_single_line(order), is_async);
         },
         .prepare = [&]() -> Result<void> {
             // Checked first: a refused order ends the operation with OrderCheckError, sends
             // nothing and raises no user_def event.
             RETURN_IF_ERROR(ops::check_order_record(order));
             // fit_user_def returns a value only in the case that goes out as a UserDefTooLong
             // event, and the order is still sent afterwards; the outcome of send_event is not
             // tested here.
             if (auto whole = fit_user_def(order.user_def)) {
                 send_event(records::Event::user_def_too_long(std::move(*whole)), kSendEventError, kOrderTarget);
             }
             return {};
         },
         .result_tag = "place_order"},
        [&] { return make_command(account, std::move(order), {.is_async = is_async, .oxtp = std::nullopt}); },
        read_order_reply);
}

Result<records::OrderResult> TradingSdk::cancel_order(const records::Account& account,
                                                      records::OrderResult order_result, bool is_async) {
    // Made before the connector is locked rather than under it: a refusal still sends nothing
    // and writes no timing record.
    std::optional<records::CancelOrder> cancel;
    return ops::run_operation(
        *this,
        {.entry = [&] {
             // Unlike place_order, this entry record leaves the account out and shows only the
             // order result and is_async.
             SDK_INFO(kClientTarget, "[cancel_order] order={}, is_async={}", records::to_single_line(order_result),
                      is_async);
         },
         .prepare = [&]() -> Result<void> {
             // A failure here ends the operation before the connector is locked. cancel is filled
             // on every success path, so the dereference in make_request never meets an empty
             // optional.
             auto made = records::cancel_from_order_result(order_result);
             if (!made) return fail(Error::from(std::move(made).error()));
             cancel = std::move(*made);
             return {};
         },
         .result_tag = "cancel_order"},
        [&] { return make_command(account, std::move(*cancel), {.is_async = is_async, .oxtp = std::nullopt}); },
        read_order_reply);
}

Result<records::OrderResult> TradingSdk::modify_price(const records::Account& account,
                                                      records::ModifyPrice modify_price, bool is_async) {
    return ops::run_operation(
        *this,
        {.entry = [&] {
             SDK_INFO(kClientTarget, "[modify_price] order={},is_async={}", records::to_single_line(modify_price),
                      is_async);
         },
         .prepare = [&] { return ops::check_order_record(modify_price); },
         .result_tag = "modify_price"},
        [&] {
            // The change operations pass an oxtp function type (ModifyPrice here, ModifyQuantity
            // below), while place_order and cancel_order pass none; is_async goes with it in the
            // same options.
            return make_command(account, std::move(modify_price),
                                {.is_async = is_async, .oxtp = records::FunctionType::ModifyPrice});
        },
        read_order_reply);
}

Result<records::OrderResult> TradingSdk::modify_quantity(const records::Account& account,
                                                         records::ModifyQuantity modify_quantity, bool is_async) {
    return ops::run_operation(
        *this,
        {.entry = [&] {
             SDK_INFO(kClientTarget, "[modify_quantity] order={}, is_async={}",
                      records::to_single_line(modify_quantity), is_async);
         },
         .prepare = [&] { return ops::check_order_record(modify_quantity); },
         .result_tag = "modify_quantity"},
        [&] {
            // modify_quantity is moved into the command, and nothing reads it after the call.
            return make_command(account, std::move(modify_quantity),
                                {.is_async = is_async, .oxtp = records::FunctionType::ModifyQuantity});
        },
        read_order_reply);
}

}  // namespace sdk_core
