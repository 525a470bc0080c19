// Event recovery: asks the gateway to send the logged-in user's events again.
//
// Thread safety: called under the caller's SDK mutex; takes the connector mutex around its one
// gateway call.

#include "core/log.hpp"
#include "gateway/command.hpp"
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kEventTarget = "sdk_core::zelvo::zelvo_sdk::event";

}  // namespace

Result<void> TradingSdk::recover_event_data() {
    return ops::run_operation(
        *this,
        {.entry = [] { SDK_DEBUG(kEventTarget, "[recover_event_data]"); },
         .login_test = ops::LoginTest::BeforeEntry,
         // The gateway's answer, failed status included, is not the caller's business; a request
         // that never reached the gateway or got no answer at all is.
         .call_failed = [](Error error) -> Result<json> {
             if (error.holds<records::SdkError>()) return json();
             return fail(std::move(error));
         }},
        // No account block: the request defaults and "_json" only.
        [&] {
            return gateway::Command<gateway::RecoverEvent>{
                .account = std::nullopt, .stock_common = request_defaults(), .data = {}, .is_json = 1};
        },
        [](const json&) -> Result<void> { return {}; });
}

}  // namespace sdk_core
