// dma_auth.cpp
//
// The DMA login: the settings file first, then one "AthPWDAUTHN" call with the password; the
// gateway's reply names the caller's address and the accounts registered for it.
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "sdk/dma_setting.hpp"
#include "sdk/login_reply.hpp"
#include "sdk/ops/login_steps.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {

namespace {

constexpr std::string_view kTarget = "sdk_core::zelvo::zelvo_sdk::dma_auth";
constexpr std::string_view kLoggedInSendFailed = "send ws connected info error";

}  // namespace

Result<std::vector<records::Account>> TradingSdk::dma_login(std::string personal_id, std::string password) {
    SDK_INFO(kClientTarget, "[dma_login] personal_id={}", personal_id);
    RETURN_IF_ERROR(check_dma_setting_file(std::string(kDmaSettingPath)));

    json body;
    {
        std::lock_guard lock(connector_->mutex);
        gateway::WsConnector& connector = connector_->connector;
        if (!connector.is_connected()) RETURN_IF_ERROR(connector.connect());
        auto reply = gateway::send_request(
            connector, gateway::DMAAuthenticate::make(personal_id, std::move(password), version_));
        if (!reply) return fail(ops::login_call_failed(reply.error()));
        body = std::move(*reply);
    }

    // Logged in before the reply is read: an address or account refusal leaves the session on.
    set_logged_in(personal_id);
    stock_common_.clerk = std::string(gateway::kClerkDmaLogin);

    auto reply = login_response_or_error(body);
    if (!reply) return fail(Error::from(std::move(reply).error()));
    ops::announce_password_change(*this, reply->authentication, kTarget);
    send_event(records::Event::logged_in(), kLoggedInSendFailed, kTarget);

    auto accounts = records::accounts_from_dma_response(*reply);
    if (!accounts) return fail(Error::from(std::move(accounts).error()));
    return std::move(*accounts);
}

}  // namespace sdk_core
