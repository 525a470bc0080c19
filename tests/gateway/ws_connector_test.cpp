#include "gateway/ws_connector.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/log.hpp"
#include "gateway/method_call.hpp"
#include "gateway/method_call_error.hpp"
#include "gateway/raw_request.hpp"
#include "gateway/sim_process.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;
using log::Level;
using records::Event;

constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
constexpr auto kWait = 15s;  // bound for things that do happen

sdk_test::GatewaySimProcess& sim() { return test_support::shared_sim(); }

// One unsigned call through the method call.
Result<json> call(WsConnector& connector, std::string_view function_code, std::string_view service_code,
                  test_support::RawRequest request = {}) {
    return method_call(connector, request, function_code, service_code, false);
}

class Connector : public ::testing::Test {
protected:
    void SetUp() override {
        sim().control({{"cmd", "clear_scenario"}});
        sim().control({{"cmd", "clear_replies"}});
        sim().control({{"cmd", "clear"}});
        auto [notify_tx, notify_rx] = make_channel<Notification>();
        auto [event_tx, event_rx] = make_channel<Event>();
        notifications_ = std::move(notify_rx);
        events_ = std::move(event_rx);
        connector_ = std::make_unique<WsConnector>(sim().url(), nullptr, std::nullopt, kDefaultCallTimeout,
                                                   std::move(notify_tx), std::move(event_tx), is_login_);
    }
    void TearDown() override {
        std::shared_ptr<transport::WebSocketConnection> connection = connector_ ? connector_->connection() : nullptr;
        if (connector_ && connector_->is_connected() && connector_->connection()) {
            connector_.reset();
            ASSERT_TRUE(next_event().has_value());  // the loop has ended
        }
        connector_.reset();
        // The connection's I/O thread is detached and may still be closing the stream (a write
        // stalled on a peer that stopped reading ends last): let it end before the test process
        // does, so that the leak check at exit does not find its OpenSSL thread state in flight.
        for (auto waited = 0ms; connection && !connection->io_thread_finished() && waited < kWait; waited += 10ms) {
            std::this_thread::sleep_for(10ms);
        }
    }

    std::optional<Event> next_event() {
        auto e = events_.recv_for(kWait);
        if (!e) return std::nullopt;
        return std::move(*e);
    }
    Notification next_notification() {
        auto n = notifications_.recv_for(kWait);
        EXPECT_TRUE(n.has_value());
        return n ? std::move(*n) : Notification{Notification::Event{Event::error()}};
    }
    void connect() {
        ASSERT_TRUE(connector_->connect());
        ASSERT_EQ(next_event(), Event::connected());
    }
    // Waits until the simulator has recorded `count` frames in total; returns them.
    json wait_frames(int count) { return sim().control({{"cmd", "wait_frames"}, {"count", count}, {"timeout", 10}}); }

    std::shared_ptr<std::atomic<bool>> is_login_ = std::make_shared<std::atomic<bool>>(false);
    Receiver<Notification> notifications_;
    Receiver<Event> events_;
    std::unique_ptr<WsConnector> connector_;
};

TEST_F(Connector, ConnectThenCallsGetTheirRepliesWithIdsFromZero) {
    log::Capture capture;
    connect();
    EXPECT_TRUE(connector_->is_connected());
    auto first = call(*connector_, "GetXBFTXOrd", "ICPXBF", test_support::RawRequest{.account = "9801234", .padding = std::nullopt});
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->contains("TAStatus")) << first->dump();
    ASSERT_TRUE(call(*connector_, "XCPRecover", ""));

    const json frames = wait_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["raw"], R"({"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"0"}{"sett":"9801234"})");
    EXPECT_EQ(frames[1]["raw"], R"({"_oprn":"XCPRecover","_requestID":"1"}{})");
    EXPECT_TRUE(capture.contains(Level::Debug, kTarget, "[method call] = " + frames[0]["raw"].get<std::string>()));
}

TEST_F(Connector, RequestIdsWrapFromTheLargest32BitValueToZero) {
    connect();
    connector_->set_request_counter(4294967295u);
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
    json frames = wait_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["header"]["_requestID"], "4294967295");
    EXPECT_EQ(frames[1]["header"]["_requestID"], "0");
    EXPECT_EQ(connector_->peek_request_counter(), 1u);
}

TEST_F(Connector, ConnectToAnUnreachableUrlChangesNothing) {
    auto [notify_tx, notify_rx] = make_channel<Notification>();
    auto [event_tx, event_rx] = make_channel<Event>();
    WsConnector unreachable("wss://127.0.0.1:1/TASP/XCPXWS", nullptr, std::nullopt, kDefaultCallTimeout,
                            std::move(notify_tx), std::move(event_tx), is_login_);
    EXPECT_FALSE(unreachable.connect());
    EXPECT_EQ(unreachable.connection(), nullptr);
    EXPECT_FALSE(event_rx.try_recv().has_value());
    EXPECT_EQ(unreachable.peek_request_counter(), 0u);
}

TEST_F(Connector, UnknownReplyIdIsLoggedAndTheLoopGoesOn) {
    log::Capture capture;
    connect();
    sim().control({{"cmd", "send_reply"}, {"request_id", "4711"}, {"body", {{"x", 1}}}});
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
    EXPECT_TRUE(capture.contains(Level::Warn, "sdk_core::transport::waiting_call_registry",
                                 R"(duplicate requestID, 4711 Raw(Object {"x": Number(1)}))"));
}

TEST_F(Connector, PushesArriveAsNotifications) {
    connect();
    const json order = json::parse(
        R"({"_oxtp":0,"domn":1,"date":"20240115","lino":0,"sess":0,"txse":"00012","comp":6460,"sett":"9801234",
            "comm":"A0001","asty":0,"mark":"TAI","symb":"2330","losh":1,"txpt":0,"txpr":580.5,"txsh":1000,
            "txcn":0,"txst":10,"txtr":0,"ttpt":0,"txvp":581.0,"txun":1000,"txvs":1000,"txex":0,"txem":0,
            "ttov":1000,"ttor":580.5,"clor":"u","tttm":"093015123","txtm":"093000000","ttec":"","txec":"ok"})");
    json changed = order;
    changed["_oxtp"] = 15;
    const json fill = json::parse(
        R"({"date":"20240115","comp":6460,"sett":"9801234","comm":"A0001","symb":"2330","losh":2,"txtr":3,
            "txse":"00012","fxse":"F0001","agpr":35,"agsh":1000,"fxpr":35.5,"fxtm":"093015123"})");
    sim().control({{"cmd", "push"}, {"kind", "order"}, {"body", order}});
    sim().control({{"cmd", "push"}, {"kind", "order_change"}, {"body", changed}});
    sim().control({{"cmd", "push"}, {"kind", "fill"}, {"body", fill}});
    sim().control({{"cmd", "push"}, {"kind", "order"}, {"body", {{"_oxtp", 10}, {"txen", "E1"}, {"txec", "失敗"}}}});
    sim().control({{"cmd", "push"}, {"kind", "fill"}, {"body", {{"tten", "E2"}, {"ttec", "拒絕"}}}});

    auto n1 = std::get<Notification::Order>(next_notification().kind);
    ASSERT_TRUE(n1.record);
    EXPECT_FALSE(n1.text);
    EXPECT_EQ(n1.record->stock_no, "2330");
    auto n2 = std::get<Notification::OrderChanged>(next_notification().kind);
    ASSERT_TRUE(n2.record);
    EXPECT_EQ(n2.record->function_type, 15);
    auto n3 = std::get<Notification::Filled>(next_notification().kind);
    ASSERT_TRUE(n3.record);
    EXPECT_EQ(n3.record->filled_qty, 1000);
    auto n4 = std::get<Notification::Order>(next_notification().kind);
    EXPECT_EQ(n4.text, "[E1]失敗");
    EXPECT_FALSE(n4.record);
    auto n5 = std::get<Notification::Filled>(next_notification().kind);
    EXPECT_EQ(n5.text, "[E2]拒絕");
    EXPECT_FALSE(n5.record);
}

TEST_F(Connector, ServerCloseWhileACallWaitsGivesConnectionClosedAndTheEventByTheLoginFlag) {
    for (const bool logged_in : {true, false}) {
        SCOPED_TRACE(logged_in ? "logged in" : "not logged in");
        is_login_->store(logged_in);
        sim().control({{"cmd", "clear"}});
        sim().control({{"cmd", "set_scenario"}, {"name", "no_reply"}, {"options", {{"oprn", "GetXBFTXOrd"}}}});
        connect();
        auto pending = std::async(std::launch::async, [&] { return call(*connector_, "GetXBFTXOrd", "ICPXBF"); });
        wait_frames(1);
        sim().control({{"cmd", "close"}});

        auto outcome = pending.get();
        ASSERT_FALSE(outcome);
        ASSERT_NE(outcome.error().get<MethodCallError>(), nullptr) << outcome.error().text();
        EXPECT_EQ(*outcome.error().get<MethodCallError>(), MethodCallError::ConnectionClosed);
        EXPECT_EQ(next_event(), logged_in ? Event::disconnect() : Event::manual_disconnect());
        EXPECT_FALSE(connector_->is_connected());

        // Not connected: refused at once, and no request id is spent.
        const auto counter = connector_->peek_request_counter();
        auto refused = call(*connector_, "GetXBFTXOrd", "ICPXBF");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "Unable to make method calls because underlying connection is closed");
        EXPECT_EQ(connector_->peek_request_counter(), counter);
    }
}

TEST_F(Connector, DisconnectThenConnectAgainKeepsTheRequestCounter) {
    connect();
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
    connector_->disconnect();
    EXPECT_EQ(next_event(), Event::manual_disconnect());
    EXPECT_FALSE(connector_->is_connected());
    connector_->disconnect();  // the loop has ended already: nothing happens

    connect();
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
    const json frames = wait_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["header"]["_requestID"], "0");
    EXPECT_EQ(frames[1]["header"]["_requestID"], "1");
    EXPECT_NE(frames[0]["connection"], frames[1]["connection"]);
}

TEST_F(Connector, DroppingTheConnectorEndsItsLoop) {
    log::Capture capture;
    is_login_->store(true);
    connect();
    connector_.reset();
    EXPECT_EQ(next_event(), Event::disconnect());
    EXPECT_TRUE(capture.contains(Level::Info, kTarget, "dropping zelvo websocket connector"));
}

// A child made by fork() has none of the connection's threads and shares its socket with the
// parent: there the connector is not connected, a call and a new connect fail at once, and
// dropping it neither waits nor writes. The parent's connection goes on as before.
TEST_F(Connector, InAForkedChildNothingWaitsAndTheParentsConnectionIsLeftAlone) {
    connect();
    const std::string closed = Error::from(MethodCallError::ConnectionClosed).text();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports by its exit status only: the test framework must not run on here.
        int failures = 0;
        if (connector_->is_connected()) failures |= 1;
        auto called = call(*connector_, "GetXBFTXOrd", "ICPXBF");
        if (called || called.error().text() != closed) failures |= 2;
        auto connected = connector_->connect();
        if (connected || connected.error().text() != closed) failures |= 4;
        connector_->disconnect();
        connector_.reset();
        _exit(failures);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the child hung";
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(connector_->is_connected());
    ASSERT_TRUE(call(*connector_, "GetXBFTXOrd", "ICPXBF"));
}

// The call time-out without any message is watched on the connection's I/O thread: the loop
// ends that long after its start (the settle time after the connect) with the usual exit.
TEST_F(Connector, NoMessageForTheCallTimeOutEndsTheLoop) {
    log::Capture capture;
    auto [notify_tx, notify_rx] = make_channel<Notification>();
    auto [event_tx, event_rx] = make_channel<Event>();
    WsConnector quiet(sim().url(), nullptr, std::nullopt, 300ms, std::move(notify_tx), std::move(event_tx), is_login_);
    const auto connected_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(quiet.connect());
    EXPECT_EQ(event_rx.recv_for(kWait).value_or(Event::error()), Event::connected());
    EXPECT_EQ(event_rx.recv_for(kWait).value_or(Event::error()), Event::manual_disconnect());
    EXPECT_GE(std::chrono::steady_clock::now() - connected_at, kConnectSettle + 300ms);
    EXPECT_FALSE(quiet.is_connected());
    EXPECT_TRUE(capture.contains(Level::Error, kTarget,
                                 "Transport loop got a timeout while listening for messages (Chrome #None)"));
}

TEST_F(Connector, TwoMissedPongsEndInDisconnect) {
    is_login_->store(true);
    connect();
    sim().control({{"cmd", "stop_reading"}});
    // The heartbeat checks 3 s after each ping and pings every 7 s: the second miss in a row comes
    // within about 17 s.
    auto first = events_.recv_for(30s);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Event::pong_missed());
    auto second = events_.recv_for(30s);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, Event::pong_missed());
    auto last = events_.recv_for(30s);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, Event::disconnect());
    EXPECT_FALSE(connector_->is_connected());
}

// The peer stops reading while a call's frame is larger than both ends' socket buffers: the
// heartbeat's pings queue behind the stalled write, their pongs are missed all the same, and the
// second miss ends the connection and the call.
TEST_F(Connector, TwoMissedPongsEndACallStuckInItsWrite) {
    is_login_->store(true);
    connect();
    sim().control({{"cmd", "stop_reading"}});
    auto pending = std::async(std::launch::async, [&] {
        return call(*connector_, "GetXBFTXOrd", "ICPXBF",
                    test_support::RawRequest{.account = std::nullopt,
                                             .padding = std::string(std::size_t{32} << 20, 'x')});
    });
    EXPECT_EQ(events_.recv_for(30s), Event::pong_missed());
    EXPECT_EQ(events_.recv_for(30s), Event::pong_missed());
    EXPECT_EQ(events_.recv_for(30s), Event::disconnect());
    const bool returned = pending.wait_for(kWait) == std::future_status::ready;
    if (!returned) sim().control({{"cmd", "drop"}});  // lets the stuck call go, so the test ends
    ASSERT_TRUE(returned);
    auto outcome = pending.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), "Trying to work with closed connection");
    EXPECT_FALSE(connector_->is_connected());
}

}  // namespace
}  // namespace sdk_core::gateway
