#include "transport/websocket_connection.hpp"

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <fmt/format.h>

#include "core/log.hpp"
#include "core/redact.hpp"
#include "core/text_escape.hpp"
#include "core/utf8.hpp"
#include "transport/base_websocket_client.hpp"
#include "transport/timed_sink.hpp"
#include "transport/websocket_stream.hpp"

namespace sdk_core::transport {
namespace {

using detail::OpenStream;
namespace net = detail::net;
namespace beast = detail::beast;
namespace websocket = detail::websocket;
using error_code = boost::system::error_code;

constexpr std::string_view kTarget = "sdk_core::transport::websocket_connection";

std::int64_t now_unix_seconds() {
    using namespace std::chrono;
    return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

// "[1, 2, 3]": bytes as a bracketed list of numbers.
std::string bytes_debug(std::string_view bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    out += "]";
    return out;
}

std::string close_code_debug(std::uint16_t code) {
    switch (code) {
    case 1000: return "Normal";
    case 1001: return "Away";
    case 1002: return "Protocol";
    case 1003: return "Unsupported";
    case 1005: return "Status";
    case 1006: return "Abnormal";
    case 1007: return "Invalid";
    case 1008: return "Policy";
    case 1009: return "Size";
    case 1010: return "Extension";
    case 1011: return "Error";
    case 1012: return "Restart";
    case 1013: return "Again";
    case 1015: return "Tls";
    default: break;
    }
    if (code >= 1000 && code <= 2999) return fmt::format("Reserved({})", code);
    if (code >= 3000 && code <= 3999) return fmt::format("Iana({})", code);
    if (code >= 4000 && code <= 4999) return fmt::format("Library({})", code);
    return fmt::format("Bad({})", code);
}

// "None", or "Some(CloseFrame { code: Normal, reason: \"bye\" })".
std::string close_frame_debug(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none) return "None";
    return fmt::format("Some(CloseFrame {{ code: {}, reason: {} }})",
                       close_code_debug(static_cast<std::uint16_t>(reason.code)),
                       quoted_debug(std::string_view(reason.reason.data(), reason.reason.size())));
}

// The error of a failed write on a connection that was open when the write was queued.
WebSocketError write_error(const error_code& ec) {
    if (ec == websocket::error::closed || ec == net::error::operation_aborted) {
        return WebSocketError::already_closed();
    }
    if (ec == beast::error::timeout) return WebSocketError::io_errno(ETIMEDOUT);
    if (ec.category() == boost::system::system_category()) return WebSocketError::io_errno(ec.value());
    return WebSocketError::io(ec.message());
}

Result<void> failed(WebSocketError e) { return std::unexpected(Error::from(std::move(e))); }

// One of the I/O thread's two ends of the sink (reader, heartbeat), used like a channel sender.
class SinkHandle {
public:
    explicit SinkHandle(std::shared_ptr<TransportSink> sink) : sink_(std::move(sink)) {}
    bool send(TransportMessage message) const { return sink_ && sink_->deliver(std::move(message)); }
    void reset() noexcept { sink_.reset(); }

private:
    std::shared_ptr<TransportSink> sink_;
};

}  // namespace

std::string connection_id_text(std::optional<std::uint32_t> id) {
    return id ? fmt::format("Some({})", *id) : std::string("None");
}

// The part of a connection the I/O thread works on. Everything below "I/O thread only" is
// touched by that thread alone; other threads reach it by posting to the I/O context.
class WebSocketConnection::Core {
public:
    virtual ~Core() = default;
    virtual std::future<Result<void>> send_text(std::string text) = 0;
    virtual void shutdown() = 0;
    virtual void handle_dropped() = 0;

    std::atomic<bool> io_thread_finished{false};
};

namespace {

template <class Ws>
class ConnectionCore final : public WebSocketConnection::Core,
                             public std::enable_shared_from_this<ConnectionCore<Ws>> {
public:
    ConnectionCore(std::unique_ptr<OpenStream, detail::OpenStreamDeleter> stream, Ws& ws,
                   std::optional<std::uint32_t> connection_id, const SecretKeys& secret_keys,
                   std::shared_ptr<TransportSink> transport)
        : stream_(std::move(stream)),
          io_(stream_->io),
          ws_(ws),
          id_text_(connection_id_text(connection_id)),
          secret_keys_(secret_keys),
          reader_tx_(transport),
          heartbeat_tx_(std::move(transport)),
          heartbeat_timer_(io_),
          last_pong_(now_unix_seconds()),
          work_(std::in_place, io_.get_executor()) {}

    // Starts the I/O thread. On failure nothing is left running and nothing refers to this.
    Result<void> start() {
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            on_control_frame(kind, std::string_view(payload.data(), payload.size()));
        });
        io_.restart();
        try {
            std::thread([self = this->shared_from_this()]() mutable {
                self->run();
                self->io_thread_finished.store(true);
                self.reset();  // may free the stream here, off the caller's thread
            }).detach();
        } catch (const std::system_error& e) {
            work_.reset();
            ws_.control_callback();
            return failed(WebSocketError::io_errno(e.code().value()));
        }
        // The thread runs until the work guard goes, so these jobs are taken up.
        post([self = this->shared_from_this()] {
            self->read_next();
            self->heartbeat_ping();
        });
        return {};
    }

    std::future<Result<void>> send_text(std::string text) override {
        auto promise = std::make_shared<std::promise<Result<void>>>();
        auto outcome = promise->get_future();
        const bool posted = post([self = this->shared_from_this(), text = std::move(text), promise]() mutable {
            self->enqueue_text(std::move(text), std::move(promise));
        });
        if (!posted) promise->set_value(failed(WebSocketError::already_closed()));
        return outcome;
    }

    void shutdown() override {
        SDK_TRACE(kTarget, "Shutting down WebSocket connection for SDK {}", id_text_);
        if (!post([self = this->shared_from_this()] { self->start_close(true); })) {
            log_close_failure(WebSocketError::already_closed());
        }
    }

    void handle_dropped() override {
        post([self = this->shared_from_this()] { self->start_close(false); });
    }

private:
    struct Outgoing {
        enum class Kind { Text, Ping, Close } kind;
        std::string text;
        std::shared_ptr<std::promise<Result<void>>> promise;
    };

    // Queues work for the I/O thread; false once the thread has finished its last job.
    template <class F>
    bool post(F&& job) {
        std::lock_guard lock(post_mutex_);
        if (!work_) return false;
        net::post(io_, std::forward<F>(job));
        return true;
    }

    void run() noexcept {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception& e) {
                SDK_ERROR(kTarget, "WebSocket I/O thread for SDK {} recovered from: {}", id_text_, e.what());
            } catch (...) {
                SDK_ERROR(kTarget, "WebSocket I/O thread for SDK {} recovered from an unknown failure", id_text_);
            }
        }
    }

    // ---- reader -------------------------------------------------------------------------

    // The completion handler of the reader's read. A read whose chain fails by an exception (an
    // allocation failure for a frame announcing more bytes than memory holds, or a failure in
    // `on_read` itself) destroys the handler without having finished it; the reader would then
    // be gone without a word, so the handler hands the connection its shutdown path.
    class ReadHandler {
    public:
        explicit ReadHandler(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}
        ReadHandler(ReadHandler&&) noexcept = default;  // leaves the source without a core
        ReadHandler(const ReadHandler&) = delete;
        ReadHandler& operator=(const ReadHandler&) = delete;
        ReadHandler& operator=(ReadHandler&&) = delete;
        ~ReadHandler() {
            if (core_) reader_lost(std::move(core_));
        }

        void operator()(error_code ec, std::size_t) {
            core_->on_read(ec);
            core_.reset();  // finished: not lost
        }

    private:
        std::shared_ptr<ConnectionCore> core_;
    };

    void read_next() { ws_.async_read(read_buffer_, ReadHandler(this->shared_from_this())); }

    // Runs while an exception unwinds: only queues the shutdown path for the I/O thread's next
    // turn (the exception itself is logged where the thread catches it).
    static void reader_lost(std::shared_ptr<ConnectionCore> self) noexcept {
        try {
            net::io_context& io = self->io_;
            net::post(io, [self = std::move(self)] {
                if (!self->reader_done_) self->reader_shutdown_path();
            });
        } catch (...) {
            // Nothing left to queue it with: the heartbeat still ends the connection.
        }
    }

    void on_read(const error_code& ec) {
        if (!ec) {
            std::string data = beast::buffers_to_string(read_buffer_.data());
            read_buffer_.consume(read_buffer_.size());
            const bool binary = ws_.got_binary();
            SDK_TRACE(kTarget, "received message = Ok({})",
                      binary ? "Binary(" + bytes_debug(redact_secrets(data, secret_keys_)) + ")"
                             : "Text(" + quoted_debug(redact_secrets(data, secret_keys_)) + ")");
            std::string text = binary ? decode_utf8_lossy(data) : std::move(data);
            if (!reader_tx_.send(TransportMessage::make_text(std::move(text)))) {
                reader_shutdown_path();
                return;
            }
            read_next();
            return;
        }
        if (!close_received_) log_read_error(ec);  // a close frame was logged when it came
        reader_shutdown_path();
    }

    void log_read_error(const error_code& ec) {
        if (ec == websocket::error::closed) {
            SDK_DEBUG(kTarget, "ConnectionClosed");
        } else if (ended_ || ec == net::error::operation_aborted) {
            SDK_DEBUG(kTarget, "AlreadyClosed");
        } else if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
            SDK_DEBUG(kTarget, "Protocol(ResetWithoutClosingHandshake)");
        } else if (ec == beast::error::timeout) {
            SDK_DEBUG(kTarget, "WS IO Error for Chrome #{}: {}", id_text_, os_error_text(ETIMEDOUT));
        } else if (ec.category() == boost::system::system_category()) {
            SDK_DEBUG(kTarget, "WS IO Error for Chrome #{}: {}", id_text_, os_error_text(ec.value()));
        } else {
            SDK_DEBUG(kTarget, "Unhandled WebSocket error for Chrome #{}: {}", id_text_,
                      fmt::format("{}({})", ec.category().name(), quoted_debug(ec.message())));
        }
    }

    void on_control_frame(websocket::frame_type kind, std::string_view payload) {
        switch (kind) {
        case websocket::frame_type::ping:
            SDK_TRACE(kTarget, "received message = Ok(Ping({}))", bytes_debug(payload));
            SDK_TRACE(kTarget, "received ping = {}", bytes_debug(payload));
            SDK_TRACE(kTarget, "done ping");  // the pong reply is written by the read itself
            break;
        case websocket::frame_type::pong:
            last_pong_ = now_unix_seconds();
            SDK_TRACE(kTarget, "received message = Ok(Pong({}))", bytes_debug(payload));
            SDK_TRACE(kTarget, "received pong = {}", bytes_debug(payload));
            break;
        case websocket::frame_type::close:
            close_received_ = true;
            SDK_TRACE(kTarget, "received message = Ok(Close({}))", close_frame_debug(ws_.reason()));
            SDK_TRACE(kTarget, "received close = {}", close_frame_debug(ws_.reason()));
            break;
        }
    }

    // The stream is finished: tell the message loop once, then let the socket go.
    void reader_shutdown_path() {
        SDK_INFO(kTarget, "Sending shutdown message to message handling loop");
        if (!reader_tx_.send(TransportMessage::shutdown())) {
            SDK_WARN(kTarget, "Couldn't send message to transport loop telling it to shut down");
        }
        reader_tx_.reset();
        close_socket();
        reader_done_ = true;
        finish_when_idle();
    }

    // Ends the stream without a close handshake: pending reads and writes fail at once.
    void close_socket() {
        ended_ = true;
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    // ---- heartbeat ----------------------------------------------------------------------

    // The check counts from the time the ping is due, whether or not it can be written then: a
    // ping stuck behind a write the peer does not take is a missed pong like any other. A ping
    // still waiting to be written is not queued a second time.
    void heartbeat_ping() {
        if (!ping_unwritten_) {
            ping_unwritten_ = true;
            enqueue(Outgoing{Outgoing::Kind::Ping, {}, nullptr});
        }
        const std::int64_t ping_time = now_unix_seconds();
        heartbeat_timer_.expires_after(kPingWait);
        heartbeat_timer_.async_wait([self = this->shared_from_this(), ping_time](error_code) {
            self->heartbeat_check(ping_time);
        });
    }

    void heartbeat_check(std::int64_t ping_time) {
        if (last_pong_ >= ping_time) {
            missed_before_ = false;
            heartbeat_next_cycle();
            return;
        }
        if (!heartbeat_tx_.send(TransportMessage::pong_missed())) {
            SDK_WARN(kTarget, "Couldn't send message to transport loop telling it pong missed");
        }
        if (!missed_before_) {
            missed_before_ = true;
            heartbeat_next_cycle();
            return;
        }
        SDK_WARN(kTarget, "decide to be disconnect");
        if (!heartbeat_tx_.send(TransportMessage::shutdown())) {
            SDK_WARN(kTarget, "Couldn't send message to transport loop telling it to shut down");
        }
        heartbeat_tx_.reset();
        heartbeat_done_ = true;
        // A ping that could not even be written means the peer takes nothing: a close frame
        // would wait behind the same write forever, so the stream ends here and every write
        // still waiting fails.
        if (ping_unwritten_ && !ended_) close_socket();
        finish_when_idle();
    }

    void heartbeat_next_cycle() {
        heartbeat_timer_.expires_after(kPingInterval);
        heartbeat_timer_.async_wait([self = this->shared_from_this()](error_code) { self->heartbeat_ping(); });
    }

    // ---- writes -------------------------------------------------------------------------

    void enqueue_text(std::string text, std::shared_ptr<std::promise<Result<void>>> promise) {
        if (ended_) {
            promise->set_value(failed(WebSocketError::already_closed()));
        } else if (closing_ || close_received_) {
            promise->set_value(failed(WebSocketError::send_after_closing()));
        } else {
            enqueue(Outgoing{Outgoing::Kind::Text, std::move(text), std::move(promise)});
        }
    }

    void start_close(bool requested) {
        if (ended_) {
            if (requested) log_close_failure(WebSocketError::already_closed());
            return;
        }
        if (closing_ || close_received_) return;  // the close handshake is under way already
        closing_ = true;
        enqueue(Outgoing{Outgoing::Kind::Close, {}, nullptr});
    }

    void log_close_failure(const WebSocketError& error) {
        SDK_DEBUG(kTarget, "Couldn't shut down WS connection for SDK {}: {}", id_text_, display_text(error));
    }

    void enqueue(Outgoing job) {
        outbox_.push_back(std::move(job));
        if (outbox_.size() == 1) write_next();
    }

    // Starts the front job of the outbox; at most one write, ping or close is in flight.
    void write_next() {
        while (!outbox_.empty()) {
            Outgoing& job = outbox_.front();
            switch (job.kind) {
            case Outgoing::Kind::Text:
                if (ended_ || close_received_ || close_sent_) {
                    job.promise->set_value(failed(ended_ ? WebSocketError::already_closed()
                                                         : WebSocketError::send_after_closing()));
                    break;
                }
                ws_.text(true);
                ws_.async_write(net::buffer(job.text),
                                [self = this->shared_from_this()](error_code ec, std::size_t) {
                                    auto& done = self->outbox_.front();
                                    done.promise->set_value(ec ? failed(write_error(ec)) : Result<void>{});
                                    self->write_done();
                                });
                return;
            case Outgoing::Kind::Ping:
                if (ended_ || close_received_ || close_sent_) {
                    ping_unwritten_ = false;  // a ping that cannot go out is ignored: its pong will be missed
                    break;
                }
                ws_.async_ping({}, [self = this->shared_from_this()](error_code) {
                    self->ping_unwritten_ = false;
                    self->write_done();
                });
                return;
            case Outgoing::Kind::Close:
                if (ended_ || close_received_) break;
                close_sent_ = true;
                ws_.async_close(websocket::close_reason{}, [self = this->shared_from_this()](error_code ec) {
                    // The reader completes the handshake; only a failure to send counts here.
                    if (ec && ec != websocket::error::closed && ec != net::error::operation_aborted &&
                        !self->close_received_) {
                        self->log_close_failure(write_error(ec));
                    }
                    self->write_done();
                });
                return;
            }
            outbox_.pop_front();
        }
    }

    void write_done() {
        outbox_.pop_front();
        write_next();
    }

    // Once the reader and the heartbeat are both done, no new job is accepted; the I/O thread
    // then runs what is already queued and ends.
    void finish_when_idle() {
        if (!reader_done_ || !heartbeat_done_) return;
        std::lock_guard lock(post_mutex_);
        work_.reset();
    }

    std::unique_ptr<OpenStream, detail::OpenStreamDeleter> stream_;
    net::io_context& io_;
    Ws& ws_;
    const std::string id_text_;
    const SecretKeys& secret_keys_;

    // I/O thread only.
    SinkHandle reader_tx_;
    SinkHandle heartbeat_tx_;
    beast::flat_buffer read_buffer_;
    net::steady_timer heartbeat_timer_;
    std::int64_t last_pong_;  // whole Unix seconds of the last pong (connect time at first)
    bool missed_before_ = false;
    bool ping_unwritten_ = false;  // a heartbeat ping waits in the outbox or is being written
    std::deque<Outgoing> outbox_;
    bool closing_ = false;         // a close was requested
    bool close_sent_ = false;      // the close frame is on its way
    bool close_received_ = false;  // the server's close frame came
    bool ended_ = false;           // the reader took its shutdown path; the socket is closed
    bool reader_done_ = false;
    bool heartbeat_done_ = false;

    std::mutex post_mutex_;  // guards work_: posting after the I/O thread's last job is refused
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
};

template <class Ws>
Result<std::shared_ptr<WebSocketConnection::Core>> start_core(OpenWebSocket open, Ws& ws,
                                                              std::optional<std::uint32_t> connection_id,
                                                              const SecretKeys& secret_keys,
                                                              std::shared_ptr<TransportSink> transport) {
    auto core = std::make_shared<ConnectionCore<Ws>>(std::move(open.stream), ws, connection_id, secret_keys,
                                                     std::move(transport));
    if (auto started = core->start(); !started) return std::unexpected(std::move(started).error());
    return core;
}

}  // namespace

WebSocketConnection::WebSocketConnection(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Result<std::shared_ptr<WebSocketConnection>> WebSocketConnection::connect(std::string_view url,
                                                                          std::optional<std::uint32_t> connection_id,
                                                                          const SecretKeys& secret_keys,
                                                                          std::shared_ptr<TransportSink> transport) {
    auto opened = connect_with_redirects(url, kMaxRedirects);
    if (!opened) return std::unexpected(Error::from(std::move(opened).error()));
    SDK_INFO(kTarget, "Successfully connected to WebSocket: {}", url);
    OpenStream& stream = *opened->stream;
    transport = detail::make_timed_sink(stream.io, std::move(transport));
    Result<std::shared_ptr<Core>> core =
        opened->is_tls ? start_core(std::move(*opened), *stream.tls, connection_id, secret_keys, std::move(transport))
                       : start_core(std::move(*opened), *stream.plain, connection_id, secret_keys, std::move(transport));
    if (!core) return std::unexpected(std::move(core).error());
    return std::shared_ptr<WebSocketConnection>(new WebSocketConnection(std::move(*core)));
}

WebSocketConnection::~WebSocketConnection() {
    SDK_INFO(kTarget, "dropping websocket connection");
    core_->handle_dropped();
}

Result<void> WebSocketConnection::send_text(std::string text) {
    try {
        return send_text_async(std::move(text)).get();
    } catch (const std::future_error&) {
        return failed(WebSocketError::already_closed());
    }
}

std::future<Result<void>> WebSocketConnection::send_text_async(std::string text) {
    return core_->send_text(std::move(text));
}

void WebSocketConnection::shutdown() { core_->shutdown(); }

bool WebSocketConnection::io_thread_finished() const noexcept { return core_->io_thread_finished.load(); }

}  // namespace sdk_core::transport
