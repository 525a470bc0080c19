// raw_floor.cpp
//
// The floor of a gateway round trip: a minimal native WebSocket client (Beast, synchronous, on
// the calling thread, no logging, no registry, no second thread) that sends one request frame
// and reads the reply, over and over, and prints the percentiles of the round trip. bench/run.py
// gives it the same server and the same frame as the SDK and the pure-Python peer.
//
// Usage: raw_floor URL FUNCTION_CODE SERVICE_CODE PARAMS_JSON COUNT WARMUP [--samples]
// Prints one JSON line: {"n": COUNT, "p50_us": ..., "p99_us": ..., "mean_us": ...}, with
// "samples": [every round trip in microseconds] when asked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const bool print_samples = argc == 8 && std::string(argv[7]) == "--samples";
    if (argc != 7 && !print_samples) {
        std::fprintf(stderr, "usage: raw_floor URL FUNCTION_CODE SERVICE_CODE PARAMS_JSON COUNT WARMUP [--samples]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string oprn = argv[2];
    const std::string intf = argv[3];
    const std::string params = argv[4];
    const int count = std::max(1, std::atoi(argv[5]));
    const int warmup = std::max(0, std::atoi(argv[6]));
    try {
        if (url.rfind("ws://", 0) != 0) throw std::runtime_error("only ws:// URLs");
        const std::string rest = url.substr(5);
        const std::size_t colon = rest.find(':');
        const std::size_t slash = rest.find('/');
        const std::string host = rest.substr(0, colon);
        const std::string port = rest.substr(colon + 1, slash - colon - 1);

        net::io_context io;
        websocket::stream<net::ip::tcp::socket> ws(io);
        net::ip::tcp::resolver resolver(io);
        net::connect(ws.next_layer(), resolver.resolve(host, port));
        ws.next_layer().set_option(net::ip::tcp::no_delay(true));
        ws.handshake(host + ":" + port, rest.substr(slash));
        ws.text(true);

        const std::string head = intf.empty() ? "{\"_oprn\":\"" + oprn + "\",\"_requestID\":\""
                                              : "{\"_intf\":\"" + intf + "\",\"_oprn\":\"" + oprn +
                                                    "\",\"_requestID\":\"";
        beast::flat_buffer buffer;
        std::vector<double> samples;
        samples.reserve(static_cast<std::size_t>(count));
        std::string frame;
        for (int i = 0; i < warmup + count; ++i) {
            const auto start = Clock::now();
            frame.assign(head);
            frame += std::to_string(i);
            frame += "\"}";
            frame += params;
            ws.write(net::buffer(frame));
            buffer.consume(buffer.size());
            ws.read(buffer);
            const auto elapsed = Clock::now() - start;
            const std::string_view reply(static_cast<const char*>(buffer.data().data()), buffer.size());
            if (reply.find("\"_requestID\":\"" + std::to_string(i) + "\"") == std::string_view::npos) {
                throw std::runtime_error("unexpected reply: " + std::string(reply.substr(0, 200)));
            }
            if (i >= warmup) samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
        ws.close(websocket::close_code::normal);
        std::string listed;
        if (print_samples) {
            listed = ", \"samples\": [";
            for (std::size_t i = 0; i < samples.size(); ++i) {
                if (i) listed += ", ";
                listed += std::to_string(samples[i]);
            }
            listed += "]";
        }
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) {
            return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
        };
        const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
        std::printf("{\"n\": %d, \"p50_us\": %.2f, \"p99_us\": %.2f, \"mean_us\": %.2f%s}\n", count, at(0.50),
                    at(0.99), mean, listed.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raw_floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
