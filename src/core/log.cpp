#include "core/log.hpp"

#include <algorithm>
#include <mutex>

namespace sdk_core::log {

namespace {

// Held for the life of the process: detached threads may log while the process exits, so the
// sink and this state are never destroyed.
struct Global {
    std::mutex mutex;  // guards sink and capture; never held while formatting
    std::shared_ptr<Sink> sink;
    std::shared_ptr<Capture::State> capture;
    int sink_level = 0;
};

Global& global() {
    static Global* g = new Global();
    return *g;
}

}  // namespace

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

namespace detail {
std::atomic<int> g_max_level{0};

bool sink_enabled(Level level, std::string_view target) noexcept {
    auto& g = global();
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(g.mutex);
        if (g.capture) return true;
        sink = g.sink;
    }
    return sink && sink->enabled(level, target);
}

void dispatch(Level level, std::string_view target, std::string message) noexcept {
    auto& g = global();
    std::shared_ptr<Sink> sink;
    std::shared_ptr<Capture::State> capture;
    int sink_level = 0;
    {
        std::lock_guard lock(g.mutex);
        sink = g.sink;
        capture = g.capture;
        sink_level = g.sink_level;
    }
    if (capture) {
        try {
            std::lock_guard lock(capture->mutex);
            capture->entries.push_back({level, std::string(target), message});
        } catch (...) {
        }
    }
    if (sink && static_cast<int>(level) <= sink_level && sink->enabled(level, target)) {
        sink->write(Record{level, target, message, std::chrono::system_clock::now()});
    }
}
}  // namespace detail

std::string_view level_name(Level level) noexcept {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "TRACE";
}

bool install(std::shared_ptr<Sink> sink, Level max_level) {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (g.sink) return false;
    g.sink = std::move(sink);
    g.sink_level = static_cast<int>(max_level);
    if (!g.capture) detail::g_max_level.store(g.sink_level, std::memory_order_relaxed);
    return true;
}

bool installed() noexcept {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    return g.sink != nullptr;
}

Capture::Capture() : state_(std::make_shared<State>()) {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.capture = state_;
    detail::g_max_level.store(static_cast<int>(Level::Trace), std::memory_order_relaxed);
}

Capture::~Capture() {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (g.capture == state_) g.capture.reset();
    detail::g_max_level.store(g.sink ? g.sink_level : 0, std::memory_order_relaxed);
}

std::vector<Capture::Entry> Capture::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

bool Capture::contains(Level level, std::string_view target, std::string_view message) const {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->entries.begin(), state_->entries.end(), [&](const Entry& e) {
        return e.level == level && e.target == target && e.message == message;
    });
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->entries.clear();
}

}  // namespace sdk_core::log
