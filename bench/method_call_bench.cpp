// method_call_bench.cpp
//
// Round-trip cost of one unsigned method call (an order-results query) through the connector,
// against the gateway simulator on loopback (plain ws), beside the floor: a minimal Beast client
// sending the same frame to the same server and reading the reply on the calling thread. Both
// run interleaved in rounds so that drift in the simulator affects them alike. Also the cost of
// one request signature on its own, of the log records, and of waking a waiting thread after it
// has been idle for a while (what every hand-off between the caller and the connection's I/O
// thread costs on this machine).
//
// Usage: method_call_bench [calls per client] [URL]   (default 3000; without a URL it starts
// its own simulator)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json.hpp"
#include "gateway/cert.hpp"
#include "gateway/command.hpp"
#include "gateway/method_call.hpp"
#include "sdk/logging.hpp"
#include "sim_launcher.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;
using sdk_core::json;

namespace {

constexpr int kWarmUp = 200;
constexpr int kRound = 100;

// The data of an order-results query, as the operation sends it.
struct OrderResultsQuery {
    std::string date = "20240102";
    std::string qtyp = "0";
};

// The time from notifying a thread that waits on a condition variable to that thread running,
// after the waiter has been idle for `idle`, timestamps on one clock. Before each notify the
// notifier either sleeps for `idle` (the whole process idle, as between two calls) or computes
// for `idle` (as a caller signing a request while the I/O thread waits). This is the hand-off a
// method call makes twice: to the I/O thread with its frame, and back to the caller with the reply.
std::vector<Clock::duration> wake_latencies(std::chrono::microseconds idle, bool busy_notifier, int count) {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Clock::time_point> sent;
    bool done = false;
    std::vector<Clock::duration> samples;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return sent.has_value() || done; });
            if (done) return;
            samples.push_back(Clock::now() - *sent);
            sent.reset();
            cv.notify_one();
        }
    });
    for (int i = 0; i < count; ++i) {
        if (busy_notifier) {
            const auto until = Clock::now() + idle;
            while (Clock::now() < until) {
            }
        } else {
            std::this_thread::sleep_for(idle);
        }
        std::unique_lock lock(mutex);
        sent = Clock::now();
        cv.notify_one();
        cv.wait(lock, [&] { return !sent.has_value(); });
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_one();
    waiter.join();
    return samples;
}

}  // namespace

template <>
struct sdk_core::records::RecordTraits<OrderResultsQuery> {
    static constexpr std::string_view name = "OrderResultsQuery";
    static constexpr auto fields = std::tuple{
        field("date", "date", &OrderResultsQuery::date),
        field("qtyp", "qtyp", &OrderResultsQuery::qtyp),
    };
};

namespace {

struct Percentiles {
    double p50_us = 0;
    double p99_us = 0;
};

Percentiles percentiles(std::vector<Clock::duration> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        std::size_t i = std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())));
        return std::chrono::duration<double, std::micro>(samples[i]).count();
    };
    return {at(0.50), at(0.99)};
}

// The floor: one synchronous WebSocket on the calling thread, no registry, no second thread.
class RawClient {
public:
    explicit RawClient(const std::string& url) : ws_(io_) {
        // "ws://127.0.0.1:PORT/PATH"
        std::string rest = url.substr(5);
        std::size_t colon = rest.find(':');
        std::size_t slash = rest.find('/');
        std::string host = rest.substr(0, colon);
        std::string port = rest.substr(colon + 1, slash - colon - 1);
        net::ip::tcp::resolver resolver(io_);
        net::connect(ws_.next_layer(), resolver.resolve(host, port));
        ws_.next_layer().set_option(net::ip::tcp::no_delay(true));
        ws_.handshake(host + ":" + port, rest.substr(slash));
        ws_.text(true);
    }
    std::string round_trip(const std::string& frame) {
        ws_.write(net::buffer(frame));
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }

private:
    net::io_context io_;
    websocket::stream<net::ip::tcp::socket> ws_;
};

std::string raw_frame(std::uint32_t id, const std::string& params) {
    return R"({"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":")" + std::to_string(id) + "\"}" + params;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(kRound, std::atoi(argv[1])) : 3000;
    try {
        std::optional<sdk_bench::SimLauncher> launched;
        if (argc <= 2) launched.emplace();
        const std::string url = argc > 2 ? argv[2] : launched->url();
        const std::filesystem::path pki_dir = argc > 2 ? std::filesystem::path(SDK_BINARY_DIR) / "gateway_sim_pki"
                                                       : launched->pki_dir();

        sdk_core::gateway::StockCommon common;
        common.clerk = std::string(sdk_core::gateway::kClerkCertificateLogin);
        const sdk_core::gateway::Command<OrderResultsQuery> query{
            sdk_core::records::Account{"5460", "9809789", "stock", "bench"}, common, {}, 1};
        json::object_t params_object;
        (void)query.serialize(params_object);
        const std::string params = json(params_object).dump();

        RawClient raw(url);
        std::uint32_t raw_id = 0;
        auto raw_call = [&] {
            auto start = Clock::now();
            std::string reply = raw.round_trip(raw_frame(raw_id++, params));
            auto elapsed = Clock::now() - start;
            if (reply.find("TAStatus") == std::string::npos) throw std::runtime_error("unexpected reply: " + reply);
            return elapsed;
        };

        auto [notify_tx, notify_rx] = sdk_core::make_channel<sdk_core::gateway::Notification>();
        auto [event_tx, event_rx] = sdk_core::make_channel<sdk_core::records::Event>();
        sdk_core::gateway::WsConnector connector(url, nullptr, std::nullopt,
                                                 sdk_core::gateway::kDefaultCallTimeout, std::move(notify_tx),
                                                 std::move(event_tx), nullptr);
        if (auto connected = connector.connect(); !connected) {
            throw std::runtime_error("connect failed: " + connected.error().text());
        }
        auto connector_call = [&] {
            auto start = Clock::now();
            auto reply = sdk_core::gateway::method_call(connector, query, "GetXBFTXOrd", "ICPXBF", false);
            auto elapsed = Clock::now() - start;
            if (!reply) throw std::runtime_error("method call failed: " + reply.error().text());
            return elapsed;
        };

        for (int i = 0; i < kWarmUp; ++i) {
            raw_call();
            connector_call();
        }
        std::vector<Clock::duration> raw_samples;
        std::vector<Clock::duration> connector_samples;
        raw_samples.reserve(static_cast<std::size_t>(calls));
        connector_samples.reserve(static_cast<std::size_t>(calls));
        while (static_cast<int>(raw_samples.size()) < calls) {
            for (int i = 0; i < kRound; ++i) raw_samples.push_back(raw_call());
            for (int i = 0; i < kRound; ++i) connector_samples.push_back(connector_call());
        }
        Percentiles floor = percentiles(raw_samples);
        std::printf("unsigned query round trip, ws on loopback, %d calls each\n", calls);
        std::printf("  raw Beast client  p50 %8.1f us  p99 %8.1f us\n", floor.p50_us, floor.p99_us);
        Percentiles through = percentiles(connector_samples);
        std::printf("  WsConnector       p50 %8.1f us  p99 %8.1f us\n", through.p50_us, through.p99_us);
        std::printf("  ratio             p50 %8.2f     p99 %8.2f     (target: p50 <= 1.5)\n",
                    through.p50_us / floor.p50_us, through.p99_us / floor.p99_us);

        // One signature on its own, with the simulator's 2048-bit user key.
        json manifest;
        {
            std::ifstream in(pki_dir / "manifest.json");
            in >> manifest;
        }
        const json& user = manifest.at("users").at("user");
        auto cert = sdk_core::gateway::Cert::load((pki_dir / user.at("file").get<std::string>()).string(),
                                                  user.at("password").get<std::string>());
        if (!cert) throw std::runtime_error("cannot load the user certificate: " + sdk_core::records::debug_text(cert.error()));
        const std::string signed_text = "1,5460,9809789,1,20240102,0,1,2330,0,500,1,0";
        std::vector<Clock::duration> sign_samples;
        for (int i = 0; i < 1000; ++i) {
            auto start = Clock::now();
            std::string signature = cert->sign(signed_text);
            sign_samples.push_back(Clock::now() - start);
            if (signature.size() != 344) throw std::runtime_error("unexpected signature size");
        }
        Percentiles sign = percentiles(sign_samples);
        std::printf("Cert::sign (RSA-2048, SHA-1)  p50 %8.1f us  p99 %8.1f us\n", sign.p50_us, sign.p99_us);

        // One debug record of an incoming frame in the daily files (program.log: a Base64 line),
        // and one client record (program.log and client.log), into a scratch directory: what the
        // logging thread pays, as setup_logging installs the files to be written at once.
        const auto log_dir = std::filesystem::temp_directory_path() / ("sdk-bench-log-" + std::to_string(::getpid()));
        std::filesystem::create_directories(log_dir);
        {
            sdk_core::DailyLogFiles files(sdk_core::log_levels(1), log_dir.string());
            const std::string frame_record = "[ws response body]" + raw_frame(12345, params) + params;
            auto time_records = [&](sdk_core::log::Level level, std::string_view target, const std::string& message) {
                std::vector<Clock::duration> samples;
                for (int i = 0; i < 2000; ++i) {
                    auto start = Clock::now();
                    files.write(sdk_core::log::Record{level, target, message, std::chrono::system_clock::now()});
                    samples.push_back(Clock::now() - start);
                }
                return percentiles(samples);
            };
            Percentiles frame_cost = time_records(sdk_core::log::Level::Debug, "sdk_core::zelvo::ws_connector", frame_record);
            std::printf("debug record of a %zu-byte frame (program.log)  p50 %8.1f us  p99 %8.1f us\n",
                        frame_record.size(), frame_cost.p50_us, frame_cost.p99_us);
            Percentiles client_cost = time_records(sdk_core::log::Level::Info, "client", "[place_order]: 85.3µs");
            std::printf("client record (program.log + client.log)       p50 %8.1f us  p99 %8.1f us\n",
                        client_cost.p50_us, client_cost.p99_us);
        }
        std::error_code ignored;
        std::filesystem::remove_all(log_dir, ignored);

        for (const bool busy : {false, true}) {
            Percentiles wake = percentiles(wake_latencies(std::chrono::microseconds(300), busy, 2000));
            std::printf("wake a thread idle 300 us, the waker %s before  p50 %8.1f us  p99 %8.1f us\n",
                        busy ? "computing" : "sleeping ", wake.p50_us, wake.p99_us);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "method_call_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
