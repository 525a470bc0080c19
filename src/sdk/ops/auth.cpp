// auth.cpp
//
// The certificate login: two "AthMFAAUTHN" calls, the first with the password, the second with
// the certificate's signature of the personal ID; between them the certificate is tested
// against the clock and the personal ID, without the connector lock.
#include <chrono>
#include <memory>

#include "gateway/cert.hpp"
#include "gateway/requests/calls.hpp"
#include "records/errors.hpp"
#include "sdk/login_reply.hpp"
#include "sdk/ops/login_steps.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core {

namespace {

constexpr std::string_view kTarget = "sdk_core::zelvo::zelvo_sdk::auth";
constexpr std::string_view kLoggedInSendFailed = "send ws connected info error";

Error as_error(records::SdkError e) { return Error::from(std::move(e)); }

}  // namespace

Result<std::vector<records::Account>> TradingSdk::login(std::string personal_id, std::string password,
                                                        std::string cert_path, std::string cert_pass) {
    SDK_INFO(kClientTarget, "[login] personal_id={}", personal_id);

    auto loaded = gateway::Cert::load(cert_path, cert_pass);
    if (!loaded) return fail(Error::from(std::move(loaded).error()));
    // From here on the new certificate signs order requests, whatever the outcome of the login.
    cert_ = std::make_shared<const gateway::Cert>(std::move(*loaded));
    const std::shared_ptr<const gateway::Cert> cert = cert_;

    json first_body;
    {
        std::lock_guard lock(connector_->mutex);
        gateway::WsConnector& connector = connector_->connector;
        connector.set_cert(cert);
        if (!connector.is_connected()) RETURN_IF_ERROR(connector.connect());
        auto reply = gateway::send_request(
            connector, gateway::AuthenticatePhase1::make(personal_id, std::move(password), version_));
        if (!reply) return fail(ops::login_call_failed(reply.error()));
        first_body = std::move(*reply);
    }

    auto first = login_response_or_error(first_body);
    if (!first) return fail(as_error(std::move(first).error()));
    ops::announce_password_change(*this, first->authentication, kTarget);
    SDK_INFO(kClientTarget, "this account require 2fa");

    const auto not_after = std::chrono::system_clock::time_point(cert->not_after());
    if (certificate_expired(not_after, std::chrono::system_clock::now())) {
        return fail(Error::from(records::CertError::cert_expired(certificate_expiry_text(not_after))));
    }
    if (!cert->subject_matches(personal_id)) return fail(Error::from(records::CertError::subject_not_match()));

    json second_body;
    {
        std::lock_guard lock(connector_->mutex);
        auto reply = gateway::send_request(
            connector_->connector,
            gateway::AuthenticatePhase2::make(personal_id, cert->sign(personal_id), cert->serial_text()));
        if (!reply) return fail(ops::login_call_failed(reply.error()));
        second_body = std::move(*reply);
    }

    // Logged in before the reply is read: a reply that then fails to read leaves the session on.
    set_logged_in(personal_id);
    stock_common_.clerk = std::string(gateway::kClerkCertificateLogin);

    auto second = login_response_or_error(second_body);
    if (!second) return fail(as_error(std::move(second).error()));
    send_event(records::Event::logged_in(), kLoggedInSendFailed, kTarget);

    auto accounts = records::accounts_from_login_response(*second);
    if (!accounts) return fail(as_error(std::move(accounts).error()));
    if (accounts->empty()) return fail(as_error(records::SdkError::no_trade_account()));
    return std::move(*accounts);
}

}  // namespace sdk_core
