// timed_sink.cpp
#include "transport/timed_sink.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace sdk_core::transport::detail {
namespace {

namespace net = boost::asio;

// Drives the wrapped sink's wake calls with its own timer; each callback holds only a weak
// reference, so a queued job or pending wait never keeps the wrapper alive.
class TimedSink final : public TransportSink, public std::enable_shared_from_this<TimedSink> {
public:
    TimedSink(net::io_context& io, std::shared_ptr<TransportSink> sink) : timer_(io), sink_(std::move(sink)) {}

    // Posting instead of calling makes the first wake run on the I/O thread as the context's first
    // job.
    void start(net::io_context& io) {
        net::post(io, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->wake_sink();
        });
    }

    bool deliver(TransportMessage message) override {
        if (sink_->deliver(std::move(message))) return true;
        // Nobody takes messages any more: a far-off wake must not keep the I/O thread alive.
        refused_ = true;
        // Cancelling makes the pending wait finish with an error, so its handler returns without
        // waking the sink again.
        timer_.cancel();
        return false;
    }

private:
    // Re-arms itself: each instant the sink returns schedules the next call, until the sink
    // returns nullopt or a message is refused.
    void wake_sink() {
        if (refused_) return;
        const auto next = sink_->wake();
        if (!next) return;
        // An instant already past makes the wait complete on the loop's next turn.
        timer_.expires_at(*next);
        timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            if (ec) return;  // cancelled: refused, or the wrapper is going
            if (auto self = weak.lock()) self->wake_sink();
        });
    }

    net::steady_timer timer_;
    std::shared_ptr<TransportSink> sink_;
    bool refused_ = false;
};

}  // namespace

std::shared_ptr<TransportSink> make_timed_sink(net::io_context& io, std::shared_ptr<TransportSink> sink) {
    auto timed = std::make_shared<TimedSink>(io, std::move(sink));
    timed->start(io);
    return timed;
}

}  // namespace sdk_core::transport::detail
