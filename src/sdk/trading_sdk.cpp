// trading_sdk.cpp
#include "sdk/trading_sdk.hpp"

#include "core/web_url.hpp"
#include "records/errors.hpp"

namespace sdk_core {

Result<std::unique_ptr<TradingSdk>> TradingSdk::create(std::string version, std::string url,
                                                       Sender<gateway::Notification> notify) {
    // The default launcher starts the forwarding thread detached.
    return create(std::move(version), std::move(url), std::move(notify), launch_detached_thread);
}

Result<std::unique_ptr<TradingSdk>> TradingSdk::create(std::string version, std::string url,
                                                       Sender<gateway::Notification> notify,
                                                       const ThreadLauncher& launch) {
    // The channel exists before the URL is parsed, so on any early return both of its ends are
    // dropped.
    auto [event_tx, event_rx] = make_channel<records::Event>();

    auto parsed = parse_web_url(url);
    if (!parsed) return fail(Error::from(records::SdkError::config_url(std::string(text(parsed.error())))));

    // One flag, starting false, is shared by the connector, the forwarding thread and the SDK
    // object.
    auto is_login = std::make_shared<std::atomic<bool>>(false);
    auto connector = std::make_shared<LockedConnector>(std::move(parsed->text), nullptr, std::nullopt,
                                                       gateway::kDefaultCallTimeout, notify, event_tx, is_login);
    auto events = std::make_shared<EventReceiverHolder>(std::move(event_rx));

    {
        // The connect runs under the connector mutex like every other exchange. Its error is
        // returned unchanged, and the connector is released on that return.
        std::lock_guard lock(connector->mutex);
        RETURN_IF_ERROR(connector->connector.connect());
    }

    // On failure the lambda (and with it the notification sender and the receiver) goes with
    // the launcher's argument; the connector is released on return and disconnects.
    RETURN_IF_ERROR(launch([notify, events, is_login]() mutable {
        forward_events(std::move(notify), std::move(events), std::move(is_login));
    }));

    // The constructor is private, so new is used rather than make_unique.
    return std::unique_ptr<TradingSdk>(
        new TradingSdk(std::move(connector), std::move(event_tx), std::move(is_login), std::move(version)));
}

TradingSdk::TradingSdk(std::shared_ptr<LockedConnector> connector, Sender<records::Event> event_tx,
                       std::shared_ptr<std::atomic<bool>> is_login, std::string version)
    : connector_(std::move(connector)),
      event_tx_(std::move(event_tx)),
      is_login_(std::move(is_login)),
      version_(std::move(version)) {}

TradingSdk::~TradingSdk() {
    // The connector goes first while the login flag is still set, so a logged-in connection ends
    // as Disconnect. The remaining fields follow declaration order.
    connector_.reset();
    stock_common_ = {};
    event_tx_.reset();
    is_login_.reset();
    personal_id_.reset();
    cert_.reset();
}

void TradingSdk::set_logged_in(std::string personal_id) {
    // The flag is set before the personal ID is stored, and its previous value is ignored.
    is_login_->exchange(true);
    personal_id_ = std::move(personal_id);
}

Result<void> TradingSdk::require_login() const {
    if (!is_login_->load()) return fail(Error::from(records::SdkError::not_login()));
    return {};
}

gateway::StockCommon TradingSdk::request_defaults(const RequestOptions& options) const {
    // This is a copy, so per-request overrides never alter the SDK's defaults, and unset options
    // keep the default values.
    gateway::StockCommon common = stock_common_;
    if (options.is_async) common.async_flag = gateway::kAsyncRequest;
    if (options.oxtp) common.oxtp = options.oxtp;
    return common;
}

void TradingSdk::send_event(records::Event event, std::string_view failure_text, std::string_view target) const {
    // A failed send is only logged, and the caller gets no error.
    if (!event_tx_.send(std::move(event))) SDK_ERROR(target, "{}", failure_text);
}

}  // namespace sdk_core
