// reply_header_watch.hpp
//
// Private to the transport's .cpp files: the stream layer between the WebSocket and the TCP or
// TLS stream below it. It watches the server's reply to the opening handshake as it is read.
// Once the reply's header is complete and refuses the upgrade (any status other than 101), the
// header is kept and the stream ends there: further reads report the end of the stream. A
// refusal whose body has no announced end (no Content-Length, on a socket the server keeps open)
// thus fails the handshake at once instead of at the handshake time-out, and one whose body is
// still on its way is not waited for either. After a 101 reply, or once `stop_watching` is
// called, reads and writes pass straight through.
//
// Thread safety: none; driven by one thread at a time, like the stream it wraps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace sdk_core::transport::detail {

// The byte-level half: collects the reply's first bytes until its header ends, then reads the
// header. Non-template, so that the HTTP parser is compiled once.
class ReplyHeaderScan {
public:
    // Takes the next bytes of the reply. Returns true once the header is complete (or the scan
    // gave up on a header too long to be any reply the handshake accepts).
    bool take(std::string_view bytes);

    // The header of a reply that refused the upgrade, once its header is read.
    const std::optional<boost::beast::http::response_header<>>& refusal() const noexcept { return refusal_; }

    void release_buffer() noexcept;

private:
    std::string header_;
    std::optional<boost::beast::http::response_header<>> refusal_;
};

template <class NextLayer>
class ReplyHeaderWatch {
public:
    using executor_type = typename NextLayer::executor_type;

    template <class... Args>
    explicit ReplyHeaderWatch(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    NextLayer& next_layer() noexcept { return next_; }
    const NextLayer& next_layer() const noexcept { return next_; }

    const std::optional<boost::beast::http::response_header<>>& refusal() const noexcept {
        return scan_.refusal();
    }

    void stop_watching() noexcept {
        watching_ = false;
        scan_.release_buffer();
    }

    template <class MutableBuffers, class ReadHandler>
    void async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
        if (!watching_) {
            next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
            return;
        }
        boost::asio::async_compose<ReadHandler, void(boost::system::error_code, std::size_t)>(
            WatchedRead<MutableBuffers>{*this, buffers}, handler, next_);
    }

    template <class ConstBuffers, class WriteHandler>
    void async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
        next_.async_write_some(buffers, std::forward<WriteHandler>(handler));
    }

private:
    template <class MutableBuffers>
    struct WatchedRead {
        enum class Step { Start, Reading, Ended };
        ReplyHeaderWatch& stream;
        MutableBuffers buffers;
        Step step = Step::Start;

        template <class Self>
        void operator()(Self& self, boost::system::error_code ec = {}, std::size_t bytes = 0) {
            switch (step) {
            case Step::Start:
                if (stream.refusal()) {
                    step = Step::Ended;
                    boost::asio::post(std::move(self));  // never complete inside the initiation
                    return;
                }
                step = Step::Reading;
                stream.next_.async_read_some(buffers, std::move(self));
                return;
            case Step::Reading:
                if (!ec) stream.observe(boost::beast::buffers_prefix(bytes, buffers));
                self.complete(ec, bytes);
                return;
            case Step::Ended:
                self.complete(boost::asio::error::eof, 0);
                return;
            }
        }
    };

    template <class Buffers>
    void observe(const Buffers& received) {
        bool header_done = false;
        for (auto it = boost::asio::buffer_sequence_begin(received); it != boost::asio::buffer_sequence_end(received);
             ++it) {
            const boost::asio::const_buffer part = *it;
            if (!header_done) header_done = scan_.take({static_cast<const char*>(part.data()), part.size()});
        }
        if (header_done && !scan_.refusal()) stop_watching();  // the upgrade: nothing more to watch
    }

    NextLayer next_;
    ReplyHeaderScan scan_;
    bool watching_ = true;
};

// Closing the WebSocket tears down the stream below this layer.
template <class NextLayer>
void teardown(boost::beast::role_type role, ReplyHeaderWatch<NextLayer>& stream, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class NextLayer, class TeardownHandler>
void async_teardown(boost::beast::role_type role, ReplyHeaderWatch<NextLayer>& stream, TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace sdk_core::transport::detail
