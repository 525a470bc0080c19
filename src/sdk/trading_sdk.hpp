// trading_sdk.hpp
//
// The SDK object: one gateway connector, the request defaults every account request sends, the
// login state, the login certificate and the sending end of the SDK's own event channel.
// Creating it parses the gateway URL, connects at once and starts the event forwarding thread
// (event_forwarder.hpp); releasing it disconnects, and the connector's threads and the
// forwarding thread then end by themselves.
//
// Every operation is a member (the operation files under sdk/ops/). Apart from the logins and
// logout, each runs the common frame of ops/operation_frame.hpp, giving only its own records,
// checks, request and reply reading; batch_order_detail (ops/batch.cpp) in full:
//
//     return ops::run_operation(
//         *this,
//         {.entry = [&] { SDK_INFO(kClientTarget, "[batch order detail] account={}", records::to_single_line(account)); },
//          .result_tag = "batch_order_result"},
//         [&] { return make_command(account, gateway::BatchOrderDetailRequest::from_batch_result(batch)); },
//         read_batch_detail_reply);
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
#include <vector>

#include "core/channel.hpp"
#include "core/elapsed.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/result.hpp"
#include "gateway/command.hpp"
#include "gateway/notification.hpp"
#include "gateway/ws_connector.hpp"
#include "records/account.hpp"
#include "records/batch.hpp"
#include "records/enums.hpp"
#include "records/events.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order.hpp"
#include "records/order_result.hpp"
#include "sdk/event_forwarder.hpp"
#include "sdk/logging.hpp"

namespace sdk_core::gateway {
class Cert;
}

// The reply records of the queries; their headers are included by the operation files and by
// whoever reads the results.
namespace sdk_core::records {
struct BankRemain;
struct DayTradeStockInfo;
struct FilledData;
struct Inventory;
struct MaintenanceData;
struct MarginShortQuota;
struct OrderResult;
struct RealizedData;
struct RealizedSummary;
struct SettlementData;
struct UnrealizedData;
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

    // --- order and fill queries (ops/order_result.cpp) ---
    // Today's orders ("查無資料" when the reply has no order list).
    [[nodiscard]] Result<std::vector<records::OrderResult>> get_order_results(const records::Account& account);
    // The orders from `date` (to `date1` when given); dates are sent unchanged.
    [[nodiscard]] Result<std::vector<records::OrderResult>> order_history(const records::Account& account,
                                                                        std::string date,
                                                                        std::optional<std::string> date1);
    // The fills from `date` (today when absent) to `date1`. A body that is not a fill reply, or
    // whose list is not an array, is ResponseParseError; no list at all is "查無資料".
    [[nodiscard]] Result<std::vector<records::FilledData>> filled_history(const records::Account& account,
                                                                        std::optional<std::string> date,
                                                                        std::optional<std::string> date1);
    // The settlement amounts: period "5" for the range "3d", "0" for every other range.
    [[nodiscard]] Result<records::SettlementData> query_settlement(const records::Account& account,
                                                                   std::string range);

    // --- account queries (ops/inventory.cpp); nothing to list gives an empty list ---
    [[nodiscard]] Result<std::vector<records::Inventory>> inventories(const records::Account& account);
    [[nodiscard]] Result<records::BankRemain> bank_remain(const records::Account& account);
    [[nodiscard]] Result<std::vector<records::UnrealizedData>> unrealized_gains_and_loses(
        const records::Account& account);
    // Both realized queries first ask the day-trade information of "0000" for the trading date.
    [[nodiscard]] Result<std::vector<records::RealizedData>> realized_gains_and_loses(const records::Account& account);
    [[nodiscard]] Result<std::vector<records::RealizedSummary>> realized_gains_and_loses_summary(
        const records::Account& account);
    [[nodiscard]] Result<records::MaintenanceData> maintenance(const records::Account& account);

    // --- stock information (ops/stock_info.cpp); reader failures are plain message errors ---
    [[nodiscard]] Result<records::MarginShortQuota> margin_quota(const records::Account& account, std::string symbol);
    [[nodiscard]] Result<records::DayTradeStockInfo> daytrade_and_stock_info(const records::Account& account,
                                                                             std::string symbol);

    // --- login state ---
    bool is_logged_in() const noexcept { return is_login_->load(); }
    // Sets the login flag, then remembers the personal ID (used by the logins).
    void set_logged_in(std::string personal_id);
    const std::optional<std::string>& personal_id() const noexcept { return personal_id_; }
    const gateway::StockCommon& stock_common() const noexcept { return stock_common_; }
    const std::string& version() const noexcept { return version_; }

    // --- the logins (ops/auth.cpp, ops/dma_auth.cpp) ---
    // Certificate login: loads the certificate (kept by the SDK and the connector from then on,
    // whatever the outcome), reconnects when the connection has ended, makes the two login
    // calls and returns the trading accounts. The SDK counts as logged in (clerk "32800") as
    // soon as the second call succeeds, also when reading its reply then fails.
    [[nodiscard]] Result<std::vector<records::Account>> login(std::string personal_id, std::string password,
                                                              std::string cert_path, std::string cert_pass);
    // DMA login: checks "./dma_setting.json", reconnects when needed, makes the one login call and
    // returns the accounts registered for the caller's address. Logged in (clerk "32801") as soon
    // as the call succeeds. Any certificate of an earlier login stays.
    [[nodiscard]] Result<std::vector<records::Account>> dma_login(std::string personal_id, std::string password);
    // The certificate of the last certificate login that loaded one.
    const std::shared_ptr<const gateway::Cert>& cert() const noexcept { return cert_; }

    // --- the pieces of the common frame (ops/operation_frame.hpp) ---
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

    // --- single orders (sdk/ops/order.cpp): one signed "SetXBFTXOrd" call each ---
    // Each refuses before sending: NotLoginError, then its own check (the order check, an
    // order result without order number, the price-change check, the quantity rule). `is_async`
    // sends "_asyn" 2. A user-defined text over 10 bytes is cut at a character boundary after
    // the UserDefTooLong event with the whole text. The reply's "XBFTXORD" is the result.
    [[nodiscard]] Result<records::OrderResult> place_order(const records::Account& account, records::Order order,
                                                           bool is_async);
    [[nodiscard]] Result<records::OrderResult> cancel_order(const records::Account& account,
                                                            records::OrderResult order_result, bool is_async);
    [[nodiscard]] Result<records::OrderResult> modify_price(const records::Account& account,
                                                            records::ModifyPrice modify_price, bool is_async);
    [[nodiscard]] Result<records::OrderResult> modify_quantity(const records::Account& account,
                                                               records::ModifyQuantity modify_quantity, bool is_async);

    // --- batches (sdk/ops/batch.cpp): one "BatXBFTXOrd" call each ---
    // The four order-changing batches check every item first (orders, quantity rule, price
    // change; cancels are not checked) and return the reply's rows, or 查無資料 without rows.
    // The listings return no rows as an empty list. Without rows, a reply whose status block
    // reports failure gives ResponseError with its cause.
    [[nodiscard]] Result<std::vector<records::OrderResult>> batch_place_order(const records::Account& account,
                                                                              std::vector<records::Order> orders);
    [[nodiscard]] Result<std::vector<records::OrderResult>> batch_modify_quantity(
        const records::Account& account, std::vector<records::ModifyQuantity> changes);
    [[nodiscard]] Result<std::vector<records::OrderResult>> batch_modify_price(
        const records::Account& account, std::vector<records::ModifyPrice> changes);
    [[nodiscard]] Result<std::vector<records::OrderResult>> batch_cancel_order(
        const records::Account& account, std::vector<records::OrderResult> order_results);
    // The batches of the day of the call.
    [[nodiscard]] Result<std::vector<records::BatchResult>> batch_order_lists(const records::Account& account);
    [[nodiscard]] Result<std::vector<records::OrderResult>> batch_order_detail(const records::Account& account,
                                                                               records::BatchResult batch);

    // Sends an SDK event to the forwarding thread; a failed send is logged as an error with
    // `failure_text` under `target`, and the caller goes on.
    void send_event(records::Event event, std::string_view failure_text, std::string_view target) const;

    // --- logout, market-data key, event recovery (ops/logout.cpp, ops/event.cpp) ---
    // Clears the login flag before taking the connector lock (so the connection's end is
    // reported as ManualDisconnect), then disconnects. Always true, also when not connected.
    [[nodiscard]] Result<bool> logout();
    // Asks the gateway for a token (no login test; a failed call is LoginError2 with its text)
    // and exchanges it at the market-data service in force (market_data_token.hpp) for its API
    // key. The HTTPS request runs after the connector is unlocked.
    [[nodiscard]] Result<std::string> exchange_realtime_token();
    // Asks the gateway to send the logged-in user's events again. The reply and its status are
    // not looked at; a request that could not be sent or got no reply (connection closed, the
    // send error, time-out) fails with the call's error.
    [[nodiscard]] Result<void> recover_event_data();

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
