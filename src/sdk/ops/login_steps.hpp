// login_steps.hpp
//
// Steps the certificate login and the DMA login share: the login call itself, the error a failed
// call becomes, and the password-change notice.
//
// Thread safety: login_call runs under the connector mutex (the caller holds it); the others
// need no lock.
#pragma once

#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/response_status.hpp"
#include "gateway/ws_connector.hpp"
#include "records/account.hpp"

namespace sdk_core {
class TradingSdk;
}

namespace sdk_core::ops {

// One unsigned login call: the request's own keys are the whole parameter object (no account, no
// request defaults); the reply's status block is tested.
template <class Request>
[[nodiscard]] Result<json> login_call(gateway::WsConnector& connector, std::string_view function_code,
                                      const Request& request) {
    json::object_t params;
    request.serialize(params);
    ASSIGN_OR_RETURN(json body, connector.call(function_code, "", json(std::move(params))));
    return gateway::check_response_status(std::move(body));
}

// A failed login call: LoginError2, "Login Error, " and the call error's display text.
Error login_call_failed(const Error& call_error);

// When the reply carries a password-change notice: sends it as a Message event (a failed send is
// logged under `target`) and writes it with a newline to standard output as one line.
void announce_password_change(const TradingSdk& sdk, const records::AccountInfo& info, std::string_view target);

}  // namespace sdk_core::ops
