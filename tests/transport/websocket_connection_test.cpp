#include "transport/websocket_connection.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include "core/log.hpp"
#include "core/redact.hpp"
#include "core/text_escape.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core::transport {
namespace {

using namespace std::chrono_literals;
using sdk_test::GatewaySimProcess;
using sdk_test::ScopedEnv;
using Json = nlohmann::json;
using Kind = TransportMessage::Kind;

constexpr std::string_view kTarget = "sdk_core::transport::websocket_connection";
// What the connections of these tests mask in their records of received messages.
constexpr std::string_view kMaskedKeys[] = {"_sign"};
constexpr SecretKeys kSecretKeys{.keys = kMaskedKeys};

// Whether allocations go through a sanitizer's allocator, which ends the process on an
// impossible size instead of throwing std::bad_alloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

// The test's end of a connection: every message the I/O thread hands over, queued for the test.
// Like the message loop with its call time-out, it keeps a wake pending far ahead, which must
// not keep the I/O thread from ending with the connection.
class ChannelSink final : public TransportSink {
public:
    explicit ChannelSink(Sender<TransportMessage> sender) : sender_(std::move(sender)) {}
    bool deliver(TransportMessage message) override { return sender_.send(std::move(message)); }
    std::optional<std::chrono::steady_clock::time_point> wake() override {
        return std::chrono::steady_clock::now() + 1h;
    }

private:
    Sender<TransportMessage> sender_;
};

Result<std::shared_ptr<WebSocketConnection>> connect_with_channel(std::string_view url,
                                                                   std::optional<std::uint32_t> connection_id,
                                                                   Sender<TransportMessage> messages) {
    return WebSocketConnection::connect(url, connection_id, kSecretKeys,
                                        std::make_shared<ChannelSink>(std::move(messages)));
}

// A connection to a fresh simulator with the receiving end of its transport channel.
struct Connected {
    std::unique_ptr<GatewaySimProcess> sim;
    std::shared_ptr<WebSocketConnection> connection;
    Receiver<TransportMessage> messages;

    // The next message, or a failed expectation after `limit`.
    std::optional<TransportMessage> next(std::chrono::seconds limit = 5s) {
        auto got = messages.recv_for(limit);
        if (!got) {
            ADD_FAILURE() << "no transport message within " << limit.count() << " s";
            return std::nullopt;
        }
        return std::move(*got);
    }
};

Connected connect_to_sim(GatewaySimProcess::Options options = {}) {
    Connected c;
    std::string error;
    c.sim = GatewaySimProcess::start(options, error);
    if (!c.sim) {
        ADD_FAILURE() << error;
        return c;
    }
    auto [tx, rx] = make_channel<TransportMessage>();
    c.messages = std::move(rx);
    auto connection = connect_with_channel(c.sim->url(), std::nullopt, std::move(tx));
    if (!connection) {
        ADD_FAILURE() << connection.error().text();
        return c;
    }
    c.connection = std::move(*connection);
    return c;
}

// A WebSocket peer on loopback for what the simulator cannot stage: after the handshake it
// writes `bytes` verbatim to the socket, then reads (and drops) whatever comes until the client
// closes the socket. It answers nothing, pings included.
class RawPeer {
public:
    explicit RawPeer(std::string bytes) {
        thread_ = std::thread([this, bytes = std::move(bytes)] {
            boost::system::error_code ec;
            boost::beast::websocket::stream<tcp::socket> ws(acceptor_.accept(ec));
            peer_fd_ = ws.next_layer().native_handle();
            if (!ec) ws.accept(ec);
            if (!ec) boost::asio::write(ws.next_layer(), boost::asio::buffer(bytes), ec);
            char sink[4096];
            while (!ec) ws.next_layer().read_some(boost::asio::buffer(sink), ec);
            if (!stopping_) closed_by_client_ = true;
            finished_ = true;
        });
    }
    ~RawPeer() {
        // Wake the peer wherever it waits: in accept by connecting, in a read by shutting its
        // socket down.
        stopping_ = true;
        while (!finished_) {
            boost::system::error_code ignored;
            if (const int fd = peer_fd_; fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
            } else {
                tcp::socket wake(io_);
                wake.connect(endpoint_, ignored);
            }
            std::this_thread::sleep_for(10ms);
        }
        thread_.join();
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(endpoint_.port()) + "/TASP/XCPXWS"; }
    bool closed_by_client() const { return closed_by_client_; }

private:
    using tcp = boost::asio::ip::tcp;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    const tcp::endpoint endpoint_ = acceptor_.local_endpoint();
    std::atomic<int> peer_fd_{-1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> closed_by_client_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(WebSocketConnection, CarriesTextBothWaysOverTls) {
    log::Capture capture;
    std::string error;
    auto sim = GatewaySimProcess::start({.tls = true}, error);
    ASSERT_TRUE(sim) << error;
    ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
    auto [tx, rx] = make_channel<TransportMessage>();
    auto connection = connect_with_channel(sim->url(), 7, std::move(tx));
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    EXPECT_TRUE(capture.contains(log::Level::Info, kTarget, "Successfully connected to WebSocket: " + sim->url()));

    ASSERT_TRUE((*connection)->send_text(R"({"_oprn":"Echo","_requestID":"0"}{})").has_value());
    const Json frames = sim->control({{"cmd", "wait_frames"}, {"count", 1}, {"timeout", 5}});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].at("raw"), R"({"_oprn":"Echo","_requestID":"0"}{})");
    EXPECT_EQ(frames[0].at("opcode"), "text");

    // Delivered as received; its record masks what the connection was given to mask.
    const std::string pushed = "{\"a\":\"\xE5\x8F\xB0\",\"_sign\":\"c2lnbmVk\"}";
    ASSERT_EQ(sim->control({{"cmd", "send_text"}, {"text", pushed}}), 1);
    for (;;) {  // the simulator may also answer the frame above
        auto got = rx.recv_for(5s);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->kind, Kind::Text);
        if (got->text == pushed) break;
    }
    EXPECT_TRUE(capture.contains(log::Level::Trace, kTarget,
                                 "received message = Ok(Text(" +
                                     quoted_debug("{\"a\":\"\xE5\x8F\xB0\",\"_sign\":\"***\"}") + "))"));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.message.find("c2lnbmVk"), std::string::npos);
    (*connection)->shutdown();
    EXPECT_TRUE(capture.contains(log::Level::Trace, kTarget, "Shutting down WebSocket connection for SDK Some(7)"));
    for (;;) {  // the TLS close handshake completes and the stream ends
        auto got = rx.recv_for(5s);
        ASSERT_TRUE(got.has_value());
        if (got->kind == Kind::Shutdown) break;
    }
}

TEST(WebSocketConnection, BinaryMessagesArriveAsTextWithReplacementCharacters) {
    auto c = connect_to_sim();
    ASSERT_TRUE(c.connection);
    ASSERT_EQ(c.sim->control({{"cmd", "send_binary"}, {"data", "hex:61ff62e58f"}}), 1);
    auto got = c.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, TransportMessage::make_text("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
    c.connection->shutdown();
}

TEST(WebSocketConnection, ACloseFromTheServerEndsTheConnection) {
    log::Capture capture;
    auto c = connect_to_sim();
    ASSERT_TRUE(c.connection);
    c.sim->control({{"cmd", "close"}, {"code", 1000}, {"reason", "bye"}});
    auto got = c.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Kind::Shutdown);
    EXPECT_TRUE(capture.contains(log::Level::Trace, kTarget,
                                 "received close = Some(CloseFrame { code: Normal, reason: \"bye\" })"));
    EXPECT_TRUE(capture.contains(log::Level::Info, kTarget, "Sending shutdown message to message handling loop"));

    auto sent = c.connection->send_text("{}");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), "Trying to work with closed connection");
    // Our reply to the server's close. The simulator records it on its own loop, possibly after
    // our side has already reported the shutdown, so it is waited for.
    Json closes;
    for (int i = 0; i < 100; ++i) {
        closes = c.sim->control({{"cmd", "records"}}).at("closes");
        if (!closes.empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].at("code"), 1000);
}

TEST(WebSocketConnection, ShutdownRunsTheCloseHandshakeAndLaterSendsFail) {
    log::Capture capture;
    auto c = connect_to_sim();
    ASSERT_TRUE(c.connection);
    c.connection->shutdown();
    auto got = c.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Kind::Shutdown);
    const Json closes = c.sim->control({{"cmd", "records"}}).at("closes");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_TRUE(closes[0].at("code").is_null());  // a close frame without status code

    auto sent = c.connection->send_text("{}");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), "Trying to work with closed connection");
    EXPECT_EQ(c.sim->control({{"cmd", "records"}}).at("frames").size(), 0u);

    c.connection->shutdown();  // a second shutdown only reports
    EXPECT_TRUE(wait_until(
        [&] {
            return capture.contains(log::Level::Debug, kTarget,
                                    "Couldn't shut down WS connection for SDK None: Trying to work with closed connection");
        },
        5s));
}

TEST(WebSocketConnection, DroppingAnOpenConnectionClosesIt) {
    auto c = connect_to_sim();
    ASSERT_TRUE(c.connection);
    c.connection.reset();
    auto got = c.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Kind::Shutdown);
    EXPECT_EQ(c.sim->control({{"cmd", "records"}}).at("closes").size(), 1u);
}

// The first check after connect passes (its pong time is the connect time), so the misses come
// at about 10 s and 17 s: `PongMissed`, `PongMissed`, then at once, from the same check,
// `Shutdown`.
void expect_two_missed_pongs(Connected& c) {
    for (const auto& [expected, limit] : {std::pair{Kind::PongMissed, 20s}, std::pair{Kind::PongMissed, 10s},
                                          std::pair{Kind::Shutdown, 1s}}) {
        auto got = c.next(limit);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->kind, expected);
    }
}

// The sink's wakes run on the connection's I/O thread: the first as it starts, each later one no
// sooner than the instant the sink asked for, none after the sink asks for none.
TEST(WebSocketConnection, WakesTheSinkOnItsIOThreadAtTheInstantsItAsks) {
    struct Wake {
        std::chrono::steady_clock::time_point at;
        std::thread::id thread;
    };
    class WakeSink final : public TransportSink {
    public:
        bool deliver(TransportMessage) override { return true; }
        std::optional<std::chrono::steady_clock::time_point> wake() override {
            std::lock_guard lock(mutex);
            wakes.push_back({std::chrono::steady_clock::now(), std::this_thread::get_id()});
            if (wakes.size() == 3) return std::nullopt;
            asked.push_back(wakes.back().at + 100ms);
            return asked.back();
        }
        std::mutex mutex;
        std::vector<Wake> wakes;
        std::vector<std::chrono::steady_clock::time_point> asked;
    };
    std::string error;
    auto sim = GatewaySimProcess::start({}, error);
    ASSERT_TRUE(sim) << error;
    auto sink = std::make_shared<WakeSink>();
    auto connection = WebSocketConnection::connect(sim->url(), std::nullopt, kSecretKeys, sink);
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ASSERT_TRUE(wait_until([&] { std::lock_guard lock(sink->mutex); return sink->wakes.size() == 3; }, 5s));
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->wakes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(sink->wakes[i].thread, std::this_thread::get_id());
        EXPECT_EQ(sink->wakes[i].thread, sink->wakes[0].thread);
        if (i > 0) {
            EXPECT_GE(sink->wakes[i].at, sink->asked[i - 1]);
        }
    }
    (*connection)->shutdown();
}

// Pongs stop when the server stops reading.
TEST(WebSocketConnection, TwoMissedPongsInARowEndTheConnection) {
    log::Capture capture;
    auto c = connect_to_sim({.scenarios = {"stop_reading"}});
    ASSERT_TRUE(c.connection);
    ASSERT_NO_FATAL_FAILURE(expect_two_missed_pongs(c));
    EXPECT_TRUE(capture.contains(log::Level::Warn, kTarget, "decide to be disconnect"));

    // What the message loop does next: shut the connection down. The heartbeat has ended, so
    // the thread ends with the stream.
    c.sim->control({{"cmd", "resume_reading"}});
    c.connection->shutdown();
    auto closed = c.next();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, Kind::Shutdown);
    EXPECT_TRUE(wait_until([&] { return c.connection->io_thread_finished(); }, 5s));
}

// The peer stops reading and a message larger than both ends' socket buffers stalls the
// write: the pings queue behind it, and their pongs count as missed from the time each ping
// was due. The second miss ends the stream, which fails the stalled write.
TEST(WebSocketConnection, PingsStuckBehindAStalledWriteCountAsMissed) {
    auto c = connect_to_sim({.scenarios = {"stop_reading"}});
    ASSERT_TRUE(c.connection);
    auto sent = c.connection->send_text_async(std::string(std::size_t{32} << 20, 'x'));
    ASSERT_EQ(sent.wait_for(1s), std::future_status::timeout) << "the write did not stall";
    ASSERT_NO_FATAL_FAILURE(expect_two_missed_pongs(c));

    ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
    auto outcome = sent.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().text(), "Trying to work with closed connection");
    EXPECT_TRUE(wait_until([&] { return c.connection->io_thread_finished(); }, 5s));
}

// A frame announcing 2^62 bytes: reading it fails with an allocation failure, which ends the
// connection at once instead of leaving it to the heartbeat.
TEST(WebSocketConnection, AFailureOfTheReaderEndsTheConnectionAtOnce) {
    if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizers' allocators end the process instead of failing";
    log::Capture capture;
    // FIN + binary, 64-bit length 2^62, then a few payload bytes.
    RawPeer peer(std::string("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00", 10) + "payload");
    auto [tx, rx] = make_channel<TransportMessage>();
    auto connection = connect_with_channel(peer.url(), std::nullopt, std::move(tx));
    ASSERT_TRUE(connection.has_value()) << connection.error().text();

    auto got = rx.recv_for(5s);
    ASSERT_TRUE(got.has_value()) << "no transport message within 5 s";
    EXPECT_EQ(got->kind, Kind::Shutdown);
    EXPECT_TRUE(capture.contains(log::Level::Info, kTarget, "Sending shutdown message to message handling loop"));
    auto sent = (*connection)->send_text("{}");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().text(), "Trying to work with closed connection");
    EXPECT_TRUE(wait_until([&] { return peer.closed_by_client(); }, 5s));
}

}  // namespace
}  // namespace sdk_core::transport
