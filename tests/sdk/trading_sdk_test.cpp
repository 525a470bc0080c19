#include "sdk/trading_sdk.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/errors.hpp"
#include "sdk/ops/operation_frame.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core {
namespace {

using gateway::Notification;
using records::Event;

constexpr auto kWait = std::chrono::seconds(10);
const records::Account kAccount{.branch_no = "6460", .account = "1234567", .account_type = "stock", .name = "王小明"};

// A query-shaped operation run in the operations' frame: a request with no keys of its own, so
// the parameters are the account block, the request defaults and "_json".
Result<json> probe_query(TradingSdk& sdk, const records::Account& account, RequestOptions options = {}) {
    return ops::run_operation(
        sdk,
        {.entry = [&] { SDK_INFO(kClientTarget, "[probe] account={}", account.account); },
         .result_tag = "probe_result"},
        [&] { return sdk.make_command(account, gateway::RecoverEvent{}, options); },
        [](const json& reply) -> Result<json> { return reply; });
}

std::optional<Event> next_event(Receiver<Notification>& rx) {
    auto n = rx.recv_for(kWait);
    if (!n) return std::nullopt;
    if (auto* e = std::get_if<Notification::Event>(&n->kind)) return e->event;
    return std::nullopt;
}

// Collects the events still to come and reports whether the channel then closed, that is
// whether every thread holding a sender (forwarding thread, message loop) has ended.
bool closes_after(Receiver<Notification>& rx, std::vector<Event>& events) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        auto n = rx.recv_for(std::chrono::milliseconds(100));
        if (n) {
            if (auto* e = std::get_if<Notification::Event>(&n->kind)) events.push_back(e->event);
        } else if (n.error() == RecvError::Disconnected) {
            return true;
        }
    }
    return false;
}

template <class Pred>
bool eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A loopback port nobody listens on.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(TradingSdkCreate, RefusesUrlsThatDoNotParse) {
    struct Case {
        std::string_view url, text;
    };
    constexpr Case kCases[] = {
        {"x", "ConfigUrl error, relative URL without a base"},
        {"127.0.0.1:443/TASP/XCPXWS", "ConfigUrl error, relative URL without a base"},
        {"ws://", "ConfigUrl error, empty host"},
        {"ws://h:99999/", "ConfigUrl error, invalid port number"},
        {"wss://[::1", "ConfigUrl error, invalid IPv6 address"},
        {"wss://1.2.3.256/", "ConfigUrl error, invalid IPv4 address"},
        {"wss://gate way/", "ConfigUrl error, invalid domain character"},
        {"wss://xn--a_b/", "ConfigUrl error, invalid international domain name"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        auto [tx, rx] = make_channel<Notification>();
        auto sdk = TradingSdk::create("1.0.2", std::string(c.url), std::move(tx));
        ASSERT_FALSE(sdk.has_value());
        EXPECT_EQ(sdk.error().text(), c.text);
        ASSERT_NE(sdk.error().get<records::SdkError>(), nullptr);
        EXPECT_EQ(sdk.error().get<records::SdkError>()->kind(), records::SdkError::Kind::ConfigUrlError);
        EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);  // nothing kept a sender
    }
}

TEST(TradingSdkCreate, ReportsTheConnectionErrorAndLeavesNoThread) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(closed_port()) + "/TASP/XCPXWS";
    auto [tx, rx] = make_channel<Notification>();
    auto sdk = TradingSdk::create("1.0.2", url, std::move(tx));
    ASSERT_FALSE(sdk.has_value());
    EXPECT_EQ(sdk.error().text(), "URL error: Unable to connect to " + url);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

class TradingSdkTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim_ = sdk_test::GatewaySimProcess::start({.tls = true}, error);
        ASSERT_TRUE(sim_) << error;
        trust_ = std::make_unique<sdk_test::ScopedEnv>("SSL_CERT_FILE", sim_->ca_file().c_str());
        auto [tx, rx] = make_channel<Notification>();
        notifications_ = std::move(rx);
        auto sdk = TradingSdk::create("1.0.2", sim_->url(), std::move(tx));
        ASSERT_TRUE(sdk.has_value()) << sdk.error().text();
        sdk_ = std::move(*sdk);
        auto first = next_event(notifications_);
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(*first, Event::connected());
    }

    std::unique_ptr<sdk_test::GatewaySimProcess> sim_;
    std::unique_ptr<sdk_test::ScopedEnv> trust_;
    Receiver<Notification> notifications_;
    std::unique_ptr<TradingSdk> sdk_;
};

TEST_F(TradingSdkTest, StartsConnectedAndNotLoggedIn) {
    EXPECT_FALSE(sdk_->is_logged_in());
    EXPECT_FALSE(sdk_->personal_id().has_value());
    EXPECT_TRUE(sdk_->connector()->connector.is_connected());
    EXPECT_EQ(sdk_->stock_common(), gateway::StockCommon{});
    EXPECT_EQ(sdk_->stock_common().domain, "1");
    EXPECT_EQ(sdk_->stock_common().sub_domain, "0");
    EXPECT_EQ(sdk_->version(), "1.0.2");
}

TEST_F(TradingSdkTest, OperationBeforeLoginFailsAfterItsEntryRecord) {
    log::Capture capture;
    auto reply = probe_query(*sdk_, kAccount);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().text(), "Not Login Error");
    EXPECT_TRUE(capture.contains(log::Level::Info, "client", "[probe] account=1234567"));
    for (const auto& entry : capture.entries()) EXPECT_FALSE(entry.message.starts_with("[probe_result]"));
    EXPECT_TRUE(sim_->control({{"cmd", "frames"}}).empty());
}

TEST_F(TradingSdkTest, OperationSendsTheRequestDefaultsAndWritesTheElapsedTime) {
    sdk_->set_logged_in("A123456789");
    EXPECT_EQ(sdk_->personal_id(), "A123456789");
    log::Capture capture;
    ASSERT_TRUE(probe_query(*sdk_, kAccount).has_value());
    ASSERT_TRUE(probe_query(*sdk_, kAccount, {.is_async = true, .oxtp = records::FunctionType::ModifyPrice}).has_value());

    const auto frames = sim_->control({{"cmd", "wait_frames"}, {"count", 2}});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]["params"], json::parse(R"({"_json":1,"comp":"6460","domn":"1","sbdm":"0","sett":"1234567"})"));
    EXPECT_EQ(frames[1]["params"]["_asyn"], 2);
    EXPECT_EQ(frames[1]["params"]["_oxtp"], "15");

    const std::regex timing(R"(\[probe_result\]: [0-9]+(\.[0-9]+)?(ns|µs|ms|s))");
    int timing_records = 0;
    for (const auto& entry : capture.entries()) {
        if (!entry.message.starts_with("[probe_result]")) continue;
        ++timing_records;
        EXPECT_EQ(entry.target, "client");
        EXPECT_TRUE(std::regex_match(entry.message, timing)) << entry.message;
    }
    EXPECT_EQ(timing_records, 2);
}

TEST_F(TradingSdkTest, ServerCloseWhileLoggedInGivesDisconnectAndClearsTheFlag) {
    sdk_->set_logged_in("A123456789");
    sim_->control({{"cmd", "close"}});
    auto event = next_event(notifications_);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, Event::disconnect());
    EXPECT_FALSE(sdk_->is_logged_in());  // cleared before the event was passed on
    EXPECT_EQ(probe_query(*sdk_, kAccount).error().text(), "Not Login Error");
}

TEST_F(TradingSdkTest, DisconnectAfterLogoutGivesManualDisconnect) {
    sdk_->set_logged_in("A123456789");
    sdk_->login_flag()->store(false);  // what logout does before it disconnects
    {
        std::lock_guard lock(sdk_->connector()->mutex);
        sdk_->connector()->connector.disconnect();
    }
    auto event = next_event(notifications_);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, Event::manual_disconnect());
}

TEST_F(TradingSdkTest, ReleaseEndsTheForwardingThreadAndTheConnectorThreads) {
    sdk_->set_logged_in("A123456789");
    std::weak_ptr<transport::WebSocketConnection> connection = sdk_->connector()->connector.connection();
    ASSERT_FALSE(connection.expired());
    sdk_.reset();

    std::vector<Event> events;
    EXPECT_TRUE(closes_after(notifications_, events));
    // The flag was not cleared first, so the loop reports Disconnect.
    EXPECT_EQ(events, std::vector<Event>{Event::disconnect()});
    EXPECT_TRUE(eventually([&] { return connection.expired(); }));
}

TEST_F(TradingSdkTest, ThreadThatCannotStartFailsConstructionAndReleasesTheConnector) {
    auto [tx, rx] = make_channel<Notification>();
    const ThreadLauncher refuse = [](std::function<void()>) -> Result<void> {
        return fail(Error::message("cannot start the event forwarding thread: Resource temporarily unavailable"));
    };
    auto sdk = TradingSdk::create("1.0.2", sim_->url(), std::move(tx), refuse);
    ASSERT_FALSE(sdk.has_value());
    EXPECT_EQ(sdk.error().text(), "cannot start the event forwarding thread: Resource temporarily unavailable");
    // The connector connected and was released again: its loop ended and left no sender.
    std::vector<Event> events;
    EXPECT_TRUE(closes_after(rx, events));
    EXPECT_TRUE(events.empty());  // nobody forwarded the events
    EXPECT_TRUE(eventually([&] { return sim_->control({{"cmd", "connections"}}).size() <= 1; }));
}

}  // namespace
}  // namespace sdk_core
