// trading_sdk.hpp
//
// The SDK object: one gateway connector, the request defaults every account request sends, the
// login state, the login certificate and the sending end of the SDK's own event channel.
// Creating it parses the gateway URL, connects at once and starts the event forwarding thread
// (event_forwarder.hpp); releasing it disconnects, and the connector's threads and the
// forwarding thread then end by themselves.
//
// Every operation is a member (the operation files under sdk/ops/) built from the pieces of the
// common frame below:
//
//     Result<Thing> TradingSdk::some_query(const records::Account& account) {
//         SDK_INFO(kClientTarget, "[some_query] account={}", records::debug_form(account));
//         RETURN_IF_ERROR(require_login());
//         ASSIGN_OR_RETURN(json reply, account_call("thing", account, ThingRequest{...}));  // needs the method call
//         return read_thing(reply);
//     }
//
// `timed_call` is the part from the start time to the timing record: it takes the connector
// mutex around exactly one exchange with the gateway, so one call per SDK object is in flight.
//
// Thread safety: the Python layer serialises all members behind its SDK mutex. The login flag
// is an atomic shared with the connector and the forwarding thread; the event sender may be
// used from any thread.
// Locking: SDK mutex (the caller's) → connector mutex (held only inside `timed_call` or by an
// operation's own steps) → the connector's inner mutexes.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/channel.hpp"
#include "core/elapsed.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/result.hpp"
#include "gateway/command.hpp"
#include "gateway/notification.hpp"
#include "gateway/ws_connector.hpp"
#include "records/account.hpp"
#include "records/enums.hpp"
#include "records/events.hpp"
#include "sdk/event_forwarder.hpp"
#include "sdk/logging.hpp"

namespace sdk_core::gateway {
class Cert;
}

namespace sdk_core {

// The log target of the SDK object's own records.
inline constexpr std::string_view kTradingSdkTarget = "sdk_core::zelvo::zelvo_sdk";

// The connector behind the mutex that admits one gateway call at a time.
struct LockedConnector {
    template <class... Args>
    explicit LockedConnector(Args&&... args) : connector(std::forward<Args>(args)...) {}

    std::mutex mutex;  // guards connector; taken after the SDK mutex
    gateway::WsConnector connector;
};

// How one account request differs from the SDK's request defaults.
struct RequestOptions {
    bool is_async = false;                      // "_asyn" 2: place, cancel and modify with unblock
    std::optional<records::FunctionType> oxtp;  // "_oxtp": modify_price and modify_quantity
};

class TradingSdk {
public:
    // Parses `url` (ConfigUrlError with the parser's text), builds the connector, connects (its
    // error unchanged) and starts the forwarding thread (an error when the thread cannot start).
    // On every failure whatever was built is released again; no thread is left behind.
    [[nodiscard]] static Result<std::unique_ptr<TradingSdk>> create(std::string version, std::string url,
                                                                    Sender<gateway::Notification> notify);
    // The same with the way the forwarding thread is started (tests make it fail).
    [[nodiscard]] static Result<std::unique_ptr<TradingSdk>> create(std::string version, std::string url,
                                                                    Sender<gateway::Notification> notify,
                                                                    const ThreadLauncher& launch);

    // Releases the fields in declaration order, the connector first: it disconnects without
    // clearing the login flag, so a logged-in session ends with Disconnect.
    ~TradingSdk();
    TradingSdk(const TradingSdk&) = delete;
    TradingSdk& operator=(const TradingSdk&) = delete;

    // --- login state ---
    bool is_logged_in() const noexcept { return is_login_->load(); }
    // Sets the login flag, then remembers the personal ID (used by the logins).
    void set_logged_in(std::string personal_id);
    const std::optional<std::string>& personal_id() const noexcept { return personal_id_; }
    const gateway::StockCommon& stock_common() const noexcept { return stock_common_; }
    const std::string& version() const noexcept { return version_; }

    // --- the common frame of an operation ---
    // The login test: NotLoginError ("Not Login Error") before a login.
    [[nodiscard]] Result<void> require_login() const;

    // The request defaults one request sends: a copy of the SDK's, with "_asyn" 2 when
    // `options.is_async` and "_oxtp" from `options.oxtp`.
    gateway::StockCommon request_defaults(const RequestOptions& options = {}) const;

    // The parameter object of an account request.
    template <class Data>
    gateway::Command<Data> make_command(const records::Account& account, Data data,
                                        const RequestOptions& options = {}) const {
        gateway::Command<Data> command{.account = account, .stock_common = request_defaults(options),
                                       .data = std::move(data), .is_json = 1};
        return command;
    }

    // Takes the start time, locks the connector, runs `exchange(connector)`, unlocks and, when
    // `result_tag` is not empty, writes "[<result_tag>]: <elapsed>" at info level under
    // "client" whether the exchange succeeded or not. Returns the exchange's result unchanged.
    template <class Exchange>
    auto timed_call(std::string_view result_tag, Exchange&& exchange)
        -> std::invoke_result_t<Exchange, gateway::WsConnector&> {
        const auto start = std::chrono::steady_clock::now();
        auto result = [&] {
            std::lock_guard lock(connector_->mutex);
            return std::forward<Exchange>(exchange)(connector_->connector);
        }();
        if (!result_tag.empty()) {
            SDK_INFO(kClientTarget, "[{}]: {}", result_tag,
                     elapsed_text(std::chrono::steady_clock::now() - start));
        }
        return result;
    }

    // Sends an SDK event to the forwarding thread; a failed send is logged as an error with
    // `failure_text` under `target`, and the caller goes on.
    void send_event(records::Event event, std::string_view failure_text, std::string_view target) const;

    // The connector and its mutex, for operations with steps of their own (the logins take the
    // lock twice, logout disconnects) and for tests that watch the connection.
    const std::shared_ptr<LockedConnector>& connector() const noexcept { return connector_; }
    // The login flag shared with the connector and the forwarding thread.
    const std::shared_ptr<std::atomic<bool>>& login_flag() const noexcept { return is_login_; }

private:
    TradingSdk(std::shared_ptr<LockedConnector> connector, Sender<records::Event> event_tx,
               std::shared_ptr<std::atomic<bool>> is_login, std::string version);

    // Declaration order is release order (the destructor keeps it explicitly).
    std::shared_ptr<LockedConnector> connector_;
    gateway::StockCommon stock_common_;
    Sender<records::Event> event_tx_;
    std::shared_ptr<std::atomic<bool>> is_login_;
    std::optional<std::string> personal_id_;
    std::shared_ptr<const gateway::Cert> cert_;
    std::string version_;
};

}  // namespace sdk_core
