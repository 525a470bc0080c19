/*
 * Performs one HTTPS POST synchronously. https_post builds an Exchange, whose run sets up a TLS
 * client context, resolves the host, connects, does the TLS handshake, writes the request and
 * reads the response. Each step is driven to completion on the calling thread through the
 * Exchange's own I/O context, and it either goes on or returns, through failure, an HttpsError
 * naming the URL and the step. Two deadlines, measured from the Exchange's creation, bound the
 * work: the connect deadline covers TCP and TLS set-up, the total deadline everything up to the
 * end of the response. Exceptions other than bad_alloc become the same kind of error.
 */
#include "transport/https_client.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "core/log.hpp"
#include "transport/trusted_roots.hpp"

namespace sdk_core::transport {

std::string display_text(const HttpsError& e) { return e.text; }
std::string debug_text(const HttpsError& e) { return "HttpsError(" + e.text + ")"; }

std::string https_url_text(const HttpsPost& request) {
    std::string text = "https://";
    const bool is_ipv6 = request.host.find(':') != std::string::npos;
    text += is_ipv6 ? "[" + request.host + "]" : request.host;
    if (request.port != 443) text += ":" + std::to_string(request.port);
    text += request.target;
    return text;
}

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr std::string_view kTarget = "sdk_core::transport::https_client";

// Runs the I/O context on this thread until `done` is set by a completion handler.
void drive(net::io_context& io, const bool& done) {
    // restart clears the stopped state left by an earlier run_one that ran out of work, so each
    // step can run the same context.
    io.restart();
    while (!done && io.run_one() != 0) {
    }
}

// Drives one asynchronous operation to its end and returns its error.
template <class Start>
error_code run_operation(net::io_context& io, Start&& start) {
    bool done = false;
    error_code result;
    // The handler ignores any values after the error, such as a byte count or an endpoint, so one
    // helper serves connect, handshake, write and read.
    std::forward<Start>(start)([&](error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    drive(io, done);
    return result;
}

// The cause of a failed step, with the certificate check's verdict for a failed handshake.
std::string cause_text(const error_code& ec, SSL* ssl = nullptr) {
    // Timeouts read as "timed out", and TLS errors get the verification verdict from the SSL
    // handle when one is given. The OpenSSL error queue is cleared in either case.
    if (ec == beast::error::timeout) return "timed out";
    std::string text = ec.category() == net::error::get_ssl_category() ? with_verify_verdict(ec.message(), ssl)
                                                                        : ec.message();
    ERR_clear_error();
    return text;
}

class Exchange {
public:
    // Holds a reference to the request, so it must not outlive it. The clock starts here, so
    // everything after construction counts towards both deadlines.
    explicit Exchange(const HttpsPost& request)
        : request_(request), url_(https_url_text(request)), start_(Clock::now()) {}

    Result<HttpsResponse, HttpsError> run() {
        const auto deadline = start_ + request_.total_timeout;
        // The connect deadline never exceeds the total one: a connect time-out of 10 s with a
        // total of 5 s gives 5 s for both.
        const auto connect_deadline = std::min(start_ + request_.connect_timeout, deadline);

        // The context, its version limits and the roots file are set up before any network
        // traffic, so a bad roots file fails without contacting the host.
        net::ssl::context context(net::ssl::context::tls_client);
        SSL_CTX* native_context = context.native_handle();
        if (auto limited = limit_tls_versions(native_context); !limited) {
            return failure("TLS set-up: " + limited.error().reason);
        }
        if (auto roots = install_roots_from_file(native_context, request_.roots_file); !roots) {
            return failure("loading the trusted roots: " + display_text(roots.error()));
        }

        tcp::resolver resolver(io_);
        tcp::resolver::results_type addresses;
        {
            bool done = false;
            error_code result;
            // The resolve gets no deadline; it is the one step outside the time-outs.
            resolver.async_resolve(request_.host, std::to_string(request_.port), tcp::resolver::flags(),
                                   [&](error_code ec, tcp::resolver::results_type found) {
                                       result = ec;
                                       addresses = std::move(found);
                                       done = true;
                                   });
            drive(io_, done);
            if (result) return failure("could not resolve the host: " + cause_text(result));
        }

        TlsStream stream(io_, context);
        SSL* ssl = stream.native_handle();
        // The host check is set on the SSL handle before the handshake.
        if (auto expected = expect_server_host(ssl, request_.host); !expected) {
            return failure("TLS set-up: " + expected.error().reason);
        }

        auto& tcp_layer = beast::get_lowest_layer(stream);
        tcp_layer.expires_at(connect_deadline);
        // Connecting to the resolved range tries each address in turn until one connects, all
        // under the one connect deadline.
        if (auto ec = run_operation(io_, [&](auto handler) { tcp_layer.async_connect(addresses, std::move(handler)); })) {
            return failure("could not connect: " + cause_text(ec));
        }
        // A failure to disable Nagle's algorithm is ignored and the exchange goes on.
        tcp_layer.socket().set_option(tcp::no_delay(true), ignored_);
        // The TLS handshake still runs under the connect deadline set above.
        if (auto ec = run_operation(io_, [&](auto handler) {
                stream.async_handshake(net::ssl::stream_base::client, std::move(handler));
            })) {
            return failure("TLS handshake failed: " + cause_text(ec, ssl));
        }

        // From here the total deadline bounds writing the request and reading the response.
        tcp_layer.expires_at(deadline);
        // Version 11 is Beast's encoding of HTTP/1.1; prepare_payload then sets Content-Length
        // from the body.
        http::request<http::string_body> message{http::verb::post, request_.target, 11};
        message.set(http::field::host, host_header());
        message.set(http::field::content_type, request_.content_type);
        message.body() = request_.body;
        message.prepare_payload();
        if (auto ec = run_operation(io_, [&](auto handler) { http::async_write(stream, message, std::move(handler)); })) {
            return failure("sending the request failed: " + cause_text(ec));
        }

        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        error_code read = run_operation(io_, [&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); });
        // Only a truncation that comes after the full header, on a response whose body ends when
        // the connection closes, is accepted.
        if (read && is_unannounced_close(read, parser)) {
            // A body that runs until the server closes, closed without TLS close_notify: the
            // bytes received are the body (as every HTTP client reads such a response).
            read = {};
            // put_eof tells the parser the body has ended. If the parser still finds the message
            // incomplete, it writes that error into read, which is reported below.
            parser.put_eof(read);
        }
        if (read) return failure("reading the response failed: " + cause_text(read));

        auto& response = parser.get();
        HttpsResponse result{.status = response.result_int(), .reason = std::string(response.reason()),
                             .body = std::move(response.body())};
        // Only the URL and the status are logged, never the body.
        SDK_DEBUG(kTarget, "POST {}: status {}", url_, result.status);
        // The response is complete; the connection is not reused, so it is closed without
        // waiting for the server's part of a TLS shutdown.
        tcp_layer.socket().close(ignored_);
        return result;
    }

private:
    // need_eof is true when the response has neither Content-Length nor chunked encoding, so its
    // body ends only when the connection closes.
    static bool is_unannounced_close(const error_code& ec, const http::response_parser<http::string_body>& parser) {
        return (ec == net::ssl::error::stream_truncated || ec == http::error::partial_message) &&
               parser.is_header_done() && parser.need_eof();
    }

    // The same authority as in the URL text: brackets around an IPv6 host, and the port only when
    // it is not 443.
    std::string host_header() const {
        std::string host = request_.host.find(':') != std::string::npos ? "[" + request_.host + "]" : request_.host;
        if (request_.port != 443) host += ":" + std::to_string(request_.port);
        return host;
    }

    // Logs the cause at debug level and returns the error, prefixed with the method and URL.
    std::unexpected<HttpsError> failure(std::string cause) const {
        SDK_DEBUG(kTarget, "POST {} failed: {}", url_, cause);
        return std::unexpected(HttpsError{"POST " + url_ + " failed: " + cause});
    }

    const HttpsPost& request_;
    std::string url_;
    Clock::time_point start_;
    // Concurrency hint 1: one thread runs this context.
    net::io_context io_{1};
    // Receives the errors of steps whose failure does not matter: the no-delay option and the
    // final close.
    error_code ignored_;
};

}  // namespace

Result<HttpsResponse, HttpsError> https_post(const HttpsPost& request) {
    try {
        return Exchange(request).run();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Asio reports a few set-up failures (such as a socket that cannot be opened) by throwing.
        return fail(HttpsError{"POST " + https_url_text(request) + " failed: " + e.what()});
    }
}

}  // namespace sdk_core::transport
