/*
 * Opens a client WebSocket over plain TCP or TLS, one attempt per URL, and follows 3xx replies to
 * the next URL. connect_with_redirects parses the URL and fixes the Host header once, then calls
 * run_attempt, which resolves, connects, runs the TLS handshake for wss and then
 * websocket_handshake. Every step runs on the calling thread by driving the OpenStream's own I/O
 * context with drive; each asynchronous step sets a local done flag from its handler, so drive
 * returns as soon as that one step completes. handshake_error maps failures to WebSocketError, and
 * a non-101 reply becomes an AttemptFailure carrying its status and Location, from which the loop
 * decides whether to follow.
 */
#include "transport/base_websocket_client.hpp"

#include <cerrno>
#include <optional>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

#include "core/log.hpp"
#include "transport/trusted_roots.hpp"
#include "transport/websocket_stream.hpp"
#include "transport/ws_url.hpp"

namespace sdk_core::transport {

namespace detail {
// Defined here, where OpenStream is a complete type, so the header can hold the unique_ptr with
// only a forward declaration.
void OpenStreamDeleter::operator()(OpenStream* stream) const noexcept { delete stream; }
}  // namespace detail

namespace {

using detail::OpenStream;
using detail::PlainWebSocket;
using detail::TlsWebSocket;
namespace net = detail::net;
namespace beast = detail::beast;
namespace websocket = detail::websocket;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

constexpr std::string_view kTarget = "sdk_core::transport::base_websocket_client";

// Runs the I/O context on this thread until `done` is set by a completion handler.
void drive(net::io_context& io, const bool& done) {
    // restart is needed because a run_one that returned 0 leaves the context stopped, and without
    // it every later drive would return at once. The loop also ends when no work is left, so done
    // may still be false on return.
    io.restart();
    while (!done && io.run_one() != 0) {
    }
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

// The error of a failed TLS or WebSocket handshake step.
WebSocketError handshake_error(const error_code& ec, SSL* ssl) {
    // The checks run in this order, so a timeout is reported as ETIMEDOUT whatever category it
    // belongs to.
    if (ec == beast::error::timeout) return WebSocketError::io_errno(ETIMEDOUT);
    if (ec.category() == net::error::get_ssl_category()) {
        std::string reason = with_verify_verdict(ec.message(), ssl);
        // The OpenSSL error queue of this thread is cleared after the reason is read, so a stale
        // entry does not show up in a later TLS step on this thread.
        ERR_clear_error();
        return WebSocketError::io(std::move(reason));
    }
    // The peer ending the connection mid-handshake, at the TLS, TCP or HTTP level, always counts
    // as an incomplete handshake.
    if (ec == net::ssl::error::stream_truncated || ec == net::error::eof ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        return WebSocketError::handshake_incomplete();
    }
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow ||
        ec == http::error::body_limit) {
        return WebSocketError::protocol("Space limit exceeded: " + ec.message());
    }
    // Any other error of Beast's HTTP or WebSocket categories is a protocol error; each category
    // is taken from a sample code of it.
    if (ec.category() == make_error_code(http::error::bad_version).category() ||
        ec.category() == make_error_code(websocket::error::no_upgrade).category()) {
        return WebSocketError::protocol(ec.message());
    }
    // System errors keep their errno; anything else falls back to its message.
    if (ec.category() == boost::system::system_category()) return WebSocketError::io_errno(ec.value());
    return WebSocketError::io(ec.message());
}

// Accepts only the printable ASCII bytes 0x20 to 0x7E and tab. A UTF-8 lead byte such as 0xC3
// fails the check, and an empty value passes it.
bool is_visible_ascii(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (!((b >= 0x20 && b < 0x7F) || b == '\t')) return false;
    }
    return true;
}

// Why one attempt failed, plus what the redirect loop needs: whether the reply was a redirect and
// where it pointed.
struct AttemptFailure {
    explicit AttemptFailure(WebSocketError e) : error(std::move(e)) {}
    WebSocketError error;
    bool is_redirect = false;             // a 3xx reply
    std::optional<std::string> location;  // its "Location" value, raw
};

using AttemptResult = std::expected<OpenWebSocket, AttemptFailure>;

// Wraps an error that is not a redirect: is_redirect stays false and there is no location.
AttemptResult attempt_failure(WebSocketError error) { return std::unexpected(AttemptFailure(std::move(error))); }

// Sends the opening handshake with the headers in the gateway's expected order.
template <class Ws>
void set_handshake_options(Ws& ws, const std::string& host_header) {
    // The decorator runs on Beast's request after its default fields are set. It saves the
    // generated key, removes those fields (user_agent too, which is not put back) and reinserts
    // them in the order host, connection, upgrade, version, key. The key is copied first because
    // erasing its field would lose it.
    ws.set_option(websocket::stream_base::decorator([host_header](websocket::request_type& req) {
        const std::string key(req[http::field::sec_websocket_key]);
        for (auto field : {http::field::host, http::field::upgrade, http::field::connection,
                           http::field::sec_websocket_key, http::field::sec_websocket_version,
                           http::field::user_agent}) {
            req.erase(field);
        }
        req.insert(http::field::host, host_header);
        req.insert(http::field::connection, "Upgrade");
        req.insert(http::field::upgrade, "websocket");
        req.insert(http::field::sec_websocket_version, "13");
        req.insert(http::field::sec_websocket_key, key);
    }));
    ws.read_message_max(0);  // no limit on incoming messages
    ws.auto_fragment(false);  // one frame per outgoing message
}

// The failure of an attempt whose handshake the server answered with `reply`, not a 101.
AttemptFailure refused(const http::response_header<>& reply) {
    // Any status from 300 to 399 marks a redirect, for example 302 with a Location. The status is
    // kept as the error, so a redirect that is not followed fails with it.
    const unsigned status = reply.result_int();
    AttemptFailure failure(WebSocketError::http(static_cast<std::uint16_t>(status)));
    failure.is_redirect = status >= 300 && status <= 399;
    if (auto it = reply.find(http::field::location); it != reply.end()) failure.location = std::string(it->value());
    return failure;
}

// Runs the WebSocket handshake on `ws`; on success fills `reply`, ends the reply watch and
// switches the stream from the connect deadline to the closing-handshake time-out.
template <class Ws>
std::optional<AttemptFailure> websocket_handshake(net::io_context& io, Ws& ws, const WsUrl& url,
                                                  const std::string& host_header, SSL* ssl,
                                                  HandshakeReply& reply) {
    // The options must be in place before async_handshake, which builds the request and sends it
    // through the decorator.
    set_handshake_options(ws, host_header);
    websocket::response_type response;
    bool done = false;
    error_code result;
    ws.async_handshake(response, host_header, url.path_and_query, [&](error_code ec) {
        result = ec;
        done = true;
    });
    drive(io, done);
    // A refusal counts from its header: its body may be cut short by the watch, or never end.
    if (const auto& refusal = ws.next_layer().refusal()) return refused(*refusal);
    // upgrade_declined means Beast read a whole non-101 response itself. The refusal is checked
    // first because, once the watch has seen a refusal, it ends the stream, and the handshake then
    // fails with an end-of-stream error instead.
    if (result == websocket::error::upgrade_declined) return refused(response);
    if (result) return AttemptFailure(handshake_error(result, ssl));
    // From here on the reply is a 101, so reads pass through unwatched and the header buffer is
    // freed.
    ws.next_layer().stop_watching();
    // Removes the connect-and-handshake deadline from the TCP layer, where it would otherwise cut
    // the open connection; after this only Beast's WebSocket timeouts apply.
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;  // also bounds the closing handshake
    // No idle limit and no keep-alive pings: an open connection with no traffic stays open.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws.set_option(timeouts);
    reply.status = static_cast<std::uint16_t>(response.result_int());
    // Copies every reply header, with its name as received and in the reply's order.
    for (const auto& field : response) {
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return std::nullopt;
}

// One attempt at one URL. Everything it opens lives in `stream`, so any early return closes and
// frees it through the deleter.
AttemptResult run_attempt(const WsUrl& url, const std::string& host_header) {
    bool tls = false;
    if (url.scheme == "wss") {
        tls = true;
    } else if (url.scheme != "ws") {
        return attempt_failure(WebSocketError::url_scheme_not_supported());
    }
    const auto host = url.host();
    if (!host) return attempt_failure(WebSocketError::no_host_name());
    // Without an explicit port, wss uses 443 and ws uses 80.
    const std::uint16_t port = url.port().value_or(tls ? 443 : 80);
    const std::string url_text = url.text();

    std::unique_ptr<OpenStream, detail::OpenStreamDeleter> stream(new OpenStream);
    auto& io = stream->io;

    // Resolved on this thread, which waits anyway: Asio runs an asynchronous resolve on a thread
    // of its own that would then live as long as the connection's I/O context.
    tcp::resolver resolver(io);
    tcp::resolver::results_type addresses;
    {
        error_code result;
        // A lookup failure ends the attempt before any connect: system errors keep their errno,
        // and resolver-specific ones become a text.
        addresses = resolver.resolve(*host, std::to_string(port), tcp::resolver::flags(), result);
        if (result) {
            if (result.category() == boost::system::system_category()) {
                return attempt_failure(WebSocketError::io_errno(result.value()));
            }
            return attempt_failure(WebSocketError::io("failed to lookup address information: " + result.message()));
        }
    }

    std::optional<beast::tcp_stream> connected;
    // Tries the addresses in the resolver's order, each with its own kConnectTimeout, and keeps
    // the first that connects. The errors of the failed ones are dropped, so three unreachable
    // addresses can take up to 30 seconds and end as unable_to_connect, which names only the URL.
    for (const auto& entry : addresses) {
        const tcp::endpoint endpoint = entry.endpoint();
        SDK_DEBUG(kTarget, "Trying to contact {} at {}...", url_text, endpoint_text(endpoint));
        beast::tcp_stream candidate(io);
        candidate.expires_after(kConnectTimeout);
        bool done = false;
        error_code result;
        candidate.async_connect(endpoint, [&](error_code ec) {
            result = ec;
            done = true;
        });
        drive(io, done);
        if (!result) {
            connected.emplace(std::move(candidate));
            break;
        }
    }
    if (!connected) return attempt_failure(WebSocketError::unable_to_connect(url_text));

    {
        error_code ec;
        // Disables Nagle's algorithm, so small messages are sent without waiting to be coalesced.
        connected->socket().set_option(tcp::no_delay(true), ec);
        if (ec) return attempt_failure(WebSocketError::io_errno(ec.value()));
    }
    // One deadline for the TLS and the WebSocket handshakes together.
    connected->expires_after(kHandshakeTimeout);

    OpenWebSocket open;
    open.is_tls = tls;
    if (!tls) {
        stream->plain = std::make_unique<PlainWebSocket>(std::move(*connected));
        // The plain path has no SSL handle, so handshake_error gets nullptr.
        if (auto failure = websocket_handshake(io, *stream->plain, url, host_header, nullptr, open.reply)) {
            return std::unexpected(std::move(*failure));
        }
        open.stream = std::move(stream);
        return open;
    }

    // The TLS context is configured before the stream is built, and any set-up failure ends the
    // attempt with that function's error.
    auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
    SSL_CTX* native_context = context->native_handle();
    if (auto limited = limit_tls_versions(native_context); !limited) {
        return attempt_failure(std::move(limited).error());
    }
    if (auto installed = install_trusted_roots(native_context); !installed) {
        return attempt_failure(std::move(installed).error());
    }
    // Moved into `stream` before the TLS WebSocket is built on it, because that stream refers to
    // the context, which must live as long as it does.
    stream->tls_context = std::move(context);
    stream->tls = std::make_unique<TlsWebSocket>(std::move(*connected), *stream->tls_context);
    // Below the header watch lies the TLS stream; its SSL handle serves the host check and the
    // error verdicts.
    auto& tls_layer = stream->tls->next_layer().next_layer();
    SSL* ssl = tls_layer.native_handle();

    // The expected host is set on the SSL handle before the TLS handshake starts.
    if (auto expected = expect_server_host(ssl, *host); !expected) {
        return attempt_failure(std::move(expected).error());
    }

    {
        bool done = false;
        error_code result;
        tls_layer.async_handshake(net::ssl::stream_base::client, [&](error_code ec) {
            result = ec;
            done = true;
        });
        drive(io, done);
        // The SSL handle is passed along so that a TLS failure's message can carry the verdict
        // that with_verify_verdict adds.
        if (result) return attempt_failure(handshake_error(result, ssl));
    }
    if (auto failure = websocket_handshake(io, *stream->tls, url, host_header, ssl, open.reply)) {
        return std::unexpected(std::move(*failure));
    }
    open.stream = std::move(stream);
    return open;
}

}  // namespace

// With max_redirects 2, attempts 0 and 1 follow a redirect and attempt 2 returns its 3xx error, so
// there are at most three attempts and two redirects. With 0, no redirect is followed.
Result<OpenWebSocket, WebSocketError> connect_with_redirects(std::string_view url_text, std::uint8_t max_redirects) {
    ASSIGN_OR_RETURN(WsUrl url, parse_ws_url(url_text));
    if (!url.authority) return fail(WebSocketError::no_host_name());
    // The Host header is fixed from the first URL and sent unchanged on every redirected attempt.
    const std::string host_header = *url.host_and_port();
    if (host_header.empty()) return fail(WebSocketError::empty_host_name());

    for (unsigned attempt = 0;; ++attempt) {
        AttemptResult result = run_attempt(url, host_header);
        if (result) return std::move(*result);
        AttemptFailure& failure = result.error();
        // Failures that are not redirects, and redirects past the limit, end the loop with the
        // attempt's own error.
        if (!failure.is_redirect || attempt >= max_redirects) return fail(std::move(failure.error));
        if (!failure.location) {
            SDK_WARN(kTarget, "No `Location` found in redirect");
            return fail(std::move(failure.error));
        }
        // The raw Location must be printable ASCII before it is parsed. A value with any other
        // byte fails with the utf8 error, and a value the parser rejects returns the parse error.
        if (!is_visible_ascii(*failure.location)) return fail(WebSocketError::utf8());
        ASSIGN_OR_RETURN(WsUrl next, parse_ws_url(*failure.location));
        // Only wss to ws is refused; ws to wss and same-scheme redirects are followed.
        if (url.scheme == "wss" && next.scheme == "ws") {
            // Following would send the login and signed orders in plain text.
            SDK_WARN(kTarget, "Refusing to follow a redirect from {} to the unencrypted {}", url.text(),
                     next.text());
            return fail(std::move(failure.error));
        }
        // The next attempt uses the new URL's scheme, host, port and path, but still the first
        // URL's Host header.
        url = std::move(next);
        SDK_DEBUG(kTarget, "Redirecting to {}", url.text());
    }
}

}  // namespace sdk_core::transport
