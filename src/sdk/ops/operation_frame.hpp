// operation_frame.hpp
//
// The common frame of an SDK operation, in this order: the entry record and the login test (in
// the order the operation has them), the operation's own steps before the call (argument checks
// and the like), the start time, one gateway call under the connector lock, the timing record,
// and the reading of the reply. An operation states only what is its own in an OperationFrame
// and the two callables of run_operation; a failed step ends the operation with its error.
//
// Thread safety: as TradingSdk (the caller holds the SDK mutex). The connector mutex is held
// only while the request is made and sent (TradingSdk::timed_call).
#pragma once

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/requests/calls.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core::ops {

// Where an operation tests the login flag, relative to its entry record.
enum class LoginTest {
    AfterEntry,   // before a login the entry record is still written
    BeforeEntry,  // before a login nothing is written
    None,         // the operation runs without a login
};

// How one operation fills in the frame.
struct OperationFrame {
    // Writes the entry record(s), with SDK_INFO / SDK_DEBUG so nothing is formatted at a level
    // that is off.
    std::function<void()> entry = nullptr;
    LoginTest login_test = LoginTest::AfterEntry;
    // The operation's own steps after the login test, before the start time (argument checks,
    // cutting texts, records of their own). Its error is the operation's; nothing is sent.
    std::function<Result<void>()> prepare = nullptr;
    // "[<result_tag>]: <elapsed>" at info level under "client" after the call, whether it
    // succeeded or not; empty for none.
    std::string_view result_tag = {};
    // A record of the call's outcome, written after the timing record.
    void (*result_record)(const Result<json>& reply) = nullptr;
    // What a failed call becomes (a wrapped error, or a reply to read after all); without it the
    // call's error is the operation's, unchanged.
    Result<json> (*call_failed)(Error error) = nullptr;
};

// Runs the frame: `make_request()` is called under the connector lock and its request sent with
// gateway::send_request; `read(reply)` turns the reply into the operation's result.
template <class MakeRequest, class Read>
auto run_operation(TradingSdk& sdk, const OperationFrame& frame, MakeRequest&& make_request, Read&& read)
    -> std::invoke_result_t<Read, const json&> {
    if (frame.login_test == LoginTest::BeforeEntry) RETURN_IF_ERROR(sdk.require_login());
    if (frame.entry) frame.entry();
    if (frame.login_test == LoginTest::AfterEntry) RETURN_IF_ERROR(sdk.require_login());
    if (frame.prepare) RETURN_IF_ERROR(frame.prepare());
    Result<json> reply = sdk.timed_call(frame.result_tag, [&](gateway::WsConnector& connector) {
        return gateway::send_request(connector, std::forward<MakeRequest>(make_request)());
    });
    if (frame.result_record != nullptr) frame.result_record(reply);
    if (!reply && frame.call_failed != nullptr) reply = frame.call_failed(std::move(reply).error());
    if (!reply) return fail(std::move(reply).error());
    return std::forward<Read>(read)(*reply);
}

}  // namespace sdk_core::ops
