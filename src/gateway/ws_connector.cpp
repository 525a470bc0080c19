#include "gateway/ws_connector.hpp"

#include <thread>

#include "core/log.hpp"
#include "gateway/method_call_error.hpp"
#include "gateway/secret_keys.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::gateway {

namespace {

constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
constexpr std::size_t kControlCapacity = 100;
// Longest wait of a disconnect for the message loop's end: the closing handshake is bounded by
// 10 s, after which the connection reports its end whatever the peer does.
constexpr auto kDisconnectWait = std::chrono::seconds(15);

}  // namespace

WsConnector::WsConnector(std::string url, std::shared_ptr<const Cert> cert, std::optional<std::uint32_t> connection_id,
                         std::chrono::nanoseconds call_timeout, Sender<Notification> notify_tx,
                         Sender<records::Event> event_tx, std::shared_ptr<std::atomic<bool>> is_login)
    : made_in_(fork_generation()),
      cert_(std::move(cert)),
      is_connected_(std::make_shared<std::atomic<bool>>(true)),
      call_registry_(std::make_shared<WaitingCallRegistry>()),
      request_counter_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      url_(std::move(url)),
      connection_id_(connection_id),
      call_timeout_(call_timeout),
      notify_tx_(std::move(notify_tx)),
      event_tx_(std::move(event_tx)),
      is_login_(is_login ? std::move(is_login) : std::make_shared<std::atomic<bool>>(false)) {}

WsConnector::~WsConnector() {
    disconnect();
    SDK_INFO(kTarget, "dropping zelvo websocket connector");
}

Result<void> WsConnector::connect() {
    if (is_inherited()) return fail(Error::from(MethodCallError::ConnectionClosed));
    // A previous loop that has begun its exit (it clears `is_connected` first) still cancels the
    // registry's calls and sends its end event: let it finish before the new connection exists,
    // so that neither can touch the new connection's calls, flag or login state.
    std::shared_ptr<LoopFinished> previous;
    {
        std::lock_guard lock(control_mutex_);
        previous = loop_finished_;
    }
    if (previous && !is_connected_->load() && !previous->wait_for(kDisconnectWait)) {
        SDK_WARN(kTarget, "message loop still running after disconnect");
    }
    auto [control_tx, control_rx] = make_bounded_channel<StopRequest>(kControlCapacity);
    auto finished = std::make_shared<LoopFinished>();
    // The loop runs on the connection's I/O thread; it takes messages from the start and
    // handles them once started below.
    auto loop = std::make_shared<MessageLoop>(MessageLoopContext{
        .control = std::move(control_rx),
        .events = event_tx_,
        .notifications = notify_tx_,
        .connection_id = connection_id_,
        .call_timeout = call_timeout_,
        .registry = call_registry_,
        .connection = nullptr,
        .is_connected = is_connected_,
        .is_login = is_login_,
        .finished = finished,
    });
    ASSIGN_OR_RETURN(auto connection,
                     transport::WebSocketConnection::connect(url_, connection_id_, kSecretKeys, loop->sink()));

    if (!event_tx_.send(records::Event::connected())) SDK_ERROR(kTarget, "send ws connected info error");
    is_connected_->exchange(true);
    connection_ = connection;
    {
        // A previous loop still running stops at its next message: its control channel has no
        // sender left once this one replaces it.
        std::lock_guard lock(control_mutex_);
        control_tx_ = std::move(control_tx);
        loop_finished_ = finished;
    }
    std::this_thread::sleep_for(kConnectSettle);
    SDK_TRACE(kTarget, "Starting handle_incoming_messages");
    loop->start(std::move(connection));
    return {};
}

void WsConnector::disconnect() {
    if (is_inherited()) {
        abandon_inherited();
        return;
    }
    if (connection_) connection_->shutdown();
    std::shared_ptr<LoopFinished> finished;
    {
        std::lock_guard lock(control_mutex_);
        if (control_tx_) (void)control_tx_->send(StopRequest{});  // fails once the loop has ended
        finished = loop_finished_;
    }
    if (finished && !finished->wait_for(kDisconnectWait)) {
        SDK_WARN(kTarget, "message loop still running after disconnect");
    }
}

void WsConnector::abandon_inherited() noexcept {
    if (connection_) keep_until_exit(std::move(connection_));
    std::lock_guard lock(control_mutex_);
    if (control_tx_) {
        try {
            keep_until_exit(std::make_shared<Sender<StopRequest>>(std::move(*control_tx_)));
            control_tx_.reset();
        } catch (const std::bad_alloc&) {
            // Kept where it is: released with the connector.
        }
    }
}

std::uint32_t WsConnector::take_request_id() noexcept { return request_counter_->fetch_add(1); }

}  // namespace sdk_core::gateway
