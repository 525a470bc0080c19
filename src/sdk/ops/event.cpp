// Event recovery: asks the gateway to send the logged-in user's events again.
//
// Thread safety: called under the caller's SDK mutex; takes the connector mutex around its one
// gateway call.

#include "core/log.hpp"
#include "gateway/command.hpp"
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kEventTarget = "sdk_core::zelvo::zelvo_sdk::event";

}  // namespace

Result<void> TradingSdk::recover_event_data() {
    RETURN_IF_ERROR(require_login());
    SDK_DEBUG(kEventTarget, "[recover_event_data]");
    // No account block: the request defaults and "_json" only.
    const gateway::Command<gateway::RecoverEvent> command{
        .account = std::nullopt, .stock_common = request_defaults(), .data = {}, .is_json = 1};
    auto reply = timed_call("", [&](gateway::WsConnector& connector) {
        return gateway::send_request(connector, command);
    });
    // The gateway's answer, failed status included, is not the caller's business; a request
    // that never reached the gateway or got no answer at all is.
    if (!reply && !reply.error().holds<records::SdkError>()) return fail(std::move(reply).error());
    return {};
}

}  // namespace sdk_core
