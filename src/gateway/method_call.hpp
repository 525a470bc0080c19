// method_call.hpp
//
// One gateway call made from a request record: take the next request id, write the header and
// the record's parameter object as one frame, sign it when the call is order-changing and the
// connector holds a certificate, send it, wait for the reply with the same id, and test the
// reply's status block. A call never retries: one frame, one wait.
//
// A request is a record whose field table declares its keys and its text form (records/
// encode.hpp, records/text_form.hpp), or a Command of one (command.hpp). The text only reaches
// trace records.
//
// Thread safety: called under the SDK's connector mutex, one call per connector at a time; the
// caller blocks until its reply, the end of the connection or the call time-out.
// Locking: takes the registry's and the connection's own mutexes, one at a time, none while it
// waits for the reply.
#pragma once

#include <string>
#include <string_view>

#include "core/call_interruption.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/command.hpp"
#include "gateway/ws_connector.hpp"
#include "records/text_form.hpp"

namespace sdk_core::gateway {

// The debug text of a request record, as trace records show it.
template <records::Record T>
[[nodiscard]] std::string request_debug_text(const T& request) {
    return records::to_single_line(request);
}

namespace detail {

// The call once its parameter object is written: everything that does not depend on the
// request record's type. `describe` gives the record's debug text, asked only when trace
// records are written.
struct PreparedCall {
    std::string request_id;
    std::string_view function_code;
    std::string_view service_code;
    bool sign = false;
    json::object_t params;
    const void* request = nullptr;
    std::string (*describe)(const void* request) = nullptr;
};
[[nodiscard]] Result<json> send_prepared_call(WsConnector& connector, PreparedCall call);

}  // namespace detail

// Makes one call and returns the reply body, or: ConnectionClosed (MethodCallError) at once when
// the connector is not connected (no request id is taken); the record writer's error (the id
// is spent, nothing is sent); the connection's send error unchanged (the id is deregistered);
// Timeout after the connector's call time-out (the id stays registered); ConnectionClosed when
// the connection ends while waiting; Interrupted when the calling thread's interruption check
// (core/call_interruption.hpp) cuts the wait short (the id is withdrawn), or at once (no id
// taken) when it says so before the request is sent; ResponseParseError (SdkError) with the JSON
// reader's text when the reply's body does not read; ResponseParseError or ResponseError
// (SdkError) from the reply's status block.
template <class Request>
[[nodiscard]] Result<json> method_call(WsConnector& connector, const Request& request,
                                       std::string_view function_code, std::string_view service_code, bool sign) {
    if (!connector.is_connected()) return fail(Error::from(MethodCallError::ConnectionClosed));
    // Interrupted before it sends (while it waited for its turn, or in an earlier wait of the
    // same scope): the call sends nothing.
    if (CallInterruption::ask()) return fail(Error::from(MethodCallError::Interrupted));
    detail::PreparedCall call{
        .request_id = std::to_string(connector.take_request_id()),
        .function_code = function_code,
        .service_code = service_code,
        .sign = sign,
        .params = {},
        .request = &request,
        .describe = [](const void* r) { return request_debug_text(*static_cast<const Request*>(r)); },
    };
    RETURN_IF_ERROR(serialize_request(request, call.params));
    return detail::send_prepared_call(connector, std::move(call));
}

}  // namespace sdk_core::gateway
