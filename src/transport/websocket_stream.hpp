// websocket_stream.hpp
//
// Private to the transport's .cpp files: the stream types behind `OpenWebSocket`. Including
// this header pulls in Beast with TLS (a slow compile); no header outside src/transport/ may.
//
// Thread safety: an OpenStream is driven by one thread at a time: the connecting caller, then
// the connection's I/O thread.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "transport/base_websocket_client.hpp"
#include "transport/reply_header_watch.hpp"

namespace sdk_core::transport::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// The reply watch sits right under the WebSocket, above TLS: it reads the plain HTTP reply.
using PlainWebSocket = websocket::stream<ReplyHeaderWatch<beast::tcp_stream>>;
using TlsWebSocket = websocket::stream<ReplyHeaderWatch<beast::ssl_stream<beast::tcp_stream>>>;

// Members are destroyed in reverse order: the stream before the TLS context it uses, both
// before the I/O context they are bound to.
struct OpenStream {
    net::io_context io{1};
    std::unique_ptr<net::ssl::context> tls_context;
    std::unique_ptr<PlainWebSocket> plain;  // exactly one of plain and tls is set
    std::unique_ptr<TlsWebSocket> tls;
};

}  // namespace sdk_core::transport::detail
