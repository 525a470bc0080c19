#include "core/log.hpp"

#include <pthread.h>

#include <algorithm>
#include <mutex>

namespace sdk_core::log {

namespace {

// Held for the life of the process: detached threads may log while the process exits, so
// nothing here is ever destroyed.
struct Global {
    std::mutex mutex;  // serialises install and guards capture; never held while formatting
    std::shared_ptr<Capture::State> capture;
    std::shared_ptr<Sink> sink;  // set once; keeps the installed sink alive

};

Global& global() {
    static Global* g = new Global();
    return *g;
}

// Set once by install, never reset; Global::sink keeps the pointee alive.
std::atomic<Sink*> g_sink{nullptr};
std::atomic<int> g_sink_level{0};
// Whether a Capture lives; only then does a record take the facade's mutex.
std::atomic<bool> g_capturing{false};

// The sink locked by the fork handlers, between the fork's preparation and its return.
Sink* g_locked_for_fork = nullptr;

void lock_sink_for_fork() noexcept {
    g_locked_for_fork = g_sink.load(std::memory_order_acquire);
    if (g_locked_for_fork != nullptr) g_locked_for_fork->lock_for_fork();
}

void unlock_sink_after_fork() noexcept {
    if (g_locked_for_fork != nullptr) g_locked_for_fork->unlock_after_fork();
    g_locked_for_fork = nullptr;
}

}  // namespace

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

namespace detail {
std::atomic<int> g_max_level{0};

bool sink_enabled(Level level, std::string_view target) noexcept {
    if (g_capturing.load(std::memory_order_relaxed)) return true;
    const Sink* sink = g_sink.load(std::memory_order_acquire);
    return sink != nullptr && sink->enabled(level, target);
}

void dispatch(Level level, std::string_view target, std::string message) noexcept {
    if (g_capturing.load(std::memory_order_relaxed)) {
        std::shared_ptr<Capture::State> capture;
        {
            std::lock_guard lock(global().mutex);
            capture = global().capture;
        }
        if (capture) {
            try {
                std::lock_guard lock(capture->mutex);
                capture->entries.push_back({level, std::string(target), message});
            } catch (...) {
            }
        }
    }
    Sink* sink = g_sink.load(std::memory_order_acquire);
    if (sink != nullptr && static_cast<int>(level) <= g_sink_level.load(std::memory_order_relaxed) &&
        sink->enabled(level, target)) {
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
    if (!sink) return false;
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (g_sink.load(std::memory_order_relaxed) != nullptr) return false;
    g.sink = std::move(sink);
    g_sink_level.store(static_cast<int>(max_level), std::memory_order_relaxed);
    g_sink.store(g.sink.get(), std::memory_order_release);
    // Registered once, as the sink is installed once.
    (void)pthread_atfork(&lock_sink_for_fork, &unlock_sink_after_fork, &unlock_sink_after_fork);
    if (!g.capture) detail::g_max_level.store(static_cast<int>(max_level), std::memory_order_relaxed);
    return true;
}

bool installed() noexcept { return g_sink.load(std::memory_order_acquire) != nullptr; }

Capture::Capture() : state_(std::make_shared<State>()) {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    g.capture = state_;
    g_capturing.store(true, std::memory_order_relaxed);
    detail::g_max_level.store(static_cast<int>(Level::Trace), std::memory_order_relaxed);
}

Capture::~Capture() {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    if (g.capture == state_) {
        g.capture.reset();
        g_capturing.store(false, std::memory_order_relaxed);
    }
    detail::g_max_level.store(g_sink.load(std::memory_order_relaxed) != nullptr
                                  ? g_sink_level.load(std::memory_order_relaxed)
                                  : 0,
                              std::memory_order_relaxed);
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
