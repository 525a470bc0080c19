// log.hpp
//
// The logging facade every layer writes to. A record has a level, a target (a module path such
// as "sdk_core::zelvo::models", or "client" / "notify") and a message. Records go to one
// process-wide sink; until a sink is installed they are dropped. SDK_LOG checks the level
// before it formats anything, so a disabled level costs one relaxed atomic load.
//
// Thread safety: every function may be called from any thread. The installed sink lives until
// the process ends (threads are detached and may log during exit); it is published through an
// atomic pointer, so writing a record takes no lock of the facade's (only the sink's own).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace sdk_core::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level) noexcept;

struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Whether a record of this level and target would be written (after the global level check).
    // Called on every record before its message is formatted, so it must be cheap.
    virtual bool enabled(Level level, std::string_view target) const noexcept {
        (void)level;
        (void)target;
        return true;
    }
    virtual void write(const Record& record) noexcept = 0;
    // Around a fork of the process, for the installed sink: a sink with a lock of its own takes
    // it before and lets it go after, in the parent and the child alike, so that the child (which
    // has only the forking thread) never inherits it held by a thread it does not have.
    virtual void lock_for_fork() noexcept {}
    virtual void unlock_after_fork() noexcept {}
};

// Installs the process-wide sink and the most verbose level it wants. Returns false, leaving
// the first sink in force, when one is installed already (or sink is null). The sink is kept
// until the process ends, whatever the caller does with its own reference, and is locked around
// every fork (Sink::lock_for_fork).
bool install(std::shared_ptr<Sink> sink, Level max_level);

// Whether a sink is installed.
bool installed() noexcept;

namespace detail {
extern std::atomic<int> g_max_level;  // 0: nothing is written
bool sink_enabled(Level level, std::string_view target) noexcept;
void dispatch(Level level, std::string_view target, std::string message) noexcept;
}  // namespace detail

inline bool enabled(Level level) noexcept {
    return static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

inline void write(Level level, std::string_view target, std::string message) noexcept {
    if (enabled(level) && detail::sink_enabled(level, target)) {
        detail::dispatch(level, target, std::move(message));
    }
}

// Test seam: while a Capture lives, every record (all levels) is also handed to it, whether or
// not a sink is installed. One capture at a time.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    struct Entry {
        Level level;
        std::string target;
        std::string message;
    };
    // A copy of the records captured so far, in order.
    std::vector<Entry> entries() const;
    // Whether some record has this level, target and message.
    bool contains(Level level, std::string_view target, std::string_view message) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sdk_core::log

// SDK_LOG(level, target, "format {}", args...): formats only when the level is on.
#define SDK_LOG(level, target, ...)                                                          \
    do {                                                                                     \
        if (::sdk_core::log::enabled(level) &&                                               \
            ::sdk_core::log::detail::sink_enabled(level, target)) {                          \
            ::sdk_core::log::detail::dispatch(level, target, ::fmt::format(__VA_ARGS__));    \
        }                                                                                    \
    } while (false)

#define SDK_ERROR(target, ...) SDK_LOG(::sdk_core::log::Level::Error, target, __VA_ARGS__)
#define SDK_WARN(target, ...) SDK_LOG(::sdk_core::log::Level::Warn, target, __VA_ARGS__)
#define SDK_INFO(target, ...) SDK_LOG(::sdk_core::log::Level::Info, target, __VA_ARGS__)
#define SDK_DEBUG(target, ...) SDK_LOG(::sdk_core::log::Level::Debug, target, __VA_ARGS__)
#define SDK_TRACE(target, ...) SDK_LOG(::sdk_core::log::Level::Trace, target, __VA_ARGS__)
