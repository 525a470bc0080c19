// The two operations of the login family that are not logins: logout, and the exchange of a
// gateway token for the market-data API key. Neither tests the login flag nor writes a timing
// record.
//
// Thread safety: called under the caller's SDK mutex; each takes the connector mutex only
// around its one gateway step (logout clears the atomic login flag before taking it).

#include <mutex>
#include <string>

#include "core/json.hpp"
#include "core/log.hpp"
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "sdk/market_data_token.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kAuthTarget = "sdk_core::zelvo::zelvo_sdk::auth";
constexpr std::string_view kNoTokenText = "the gateway reply holds no text token at /XPSAUTHN/auth";

}  // namespace

Result<bool> TradingSdk::logout() {
    SDK_INFO(kClientTarget, "[logout] user manually logout");
    // Cleared before the lock: the message loop that sees the connection end must find the
    // flag down, or it would report an unexpected Disconnect instead of ManualDisconnect.
    is_login_->exchange(false);
    {
        std::lock_guard lock(connector_->mutex);
        connector_->connector.disconnect();
    }
    return true;
}

Result<std::string> TradingSdk::exchange_realtime_token() {
    return ops::run_operation(
        *this,
        {.entry = [] { SDK_INFO(kAuthTarget, "[login] exchange_realtime_token"); },
         .login_test = ops::LoginTest::None,
         .call_failed = [](Error error) -> Result<json> {
             return fail(Error::from(records::SdkError::login2(error.text())));
         }},
        [] { return gateway::AuthEncrypt::make(); },
        [](const json& reply) -> Result<std::string> {
            const json::json_pointer pointer =
                json::json_pointer() / std::string(gateway::kKeyTokenBlock) / std::string(gateway::kKeyToken);
            if (!reply.contains(pointer) || !reply[pointer].is_string()) {
                return fail(Error::from(records::SdkError::realtime(std::string(kNoTokenText))));
            }
            const std::string token = reply[pointer].get<std::string>();
            return exchange_token_for_api_key(token, market_data_endpoint());
        });
}

}  // namespace sdk_core
