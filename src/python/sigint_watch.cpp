// sigint_watch.cpp
#include "python/sigint_watch.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/fork_generation.hpp"

namespace pymod {
namespace {

using PlainHandler = void (*)(int);
using InfoHandler = void (*)(int, siginfo_t*, void*);

// Read by our handler on any thread, so atomics that need no lock.
std::atomic<std::uint64_t> g_arrived{0};
// The handler ours hands the signal on to: exactly one of the two is set while ours is installed.
std::atomic<PlainHandler> g_forward_plain{nullptr};
std::atomic<InfoHandler> g_forward_info{nullptr};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<PlainHandler>::is_always_lock_free &&
              std::atomic<InfoHandler>::is_always_lock_free);

// The main thread's own state: only it makes and destroys watches.
struct MainThreadState {
    std::uint64_t generation = 0;  // the process it was set up in
    unsigned depth = 0;            // watches alive
    bool watching = false;         // the outermost watch's finding
    std::uint64_t seen = 0;        // g_arrived when the innermost watch began
};
MainThreadState g_main;

void on_sigint(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    g_arrived.fetch_add(1, std::memory_order_acq_rel);
    if (InfoHandler forward = g_forward_info.load(std::memory_order_acquire)) {
        forward(signal, info, context);
    } else if (PlainHandler plain = g_forward_plain.load(std::memory_order_acquire)) {
        plain(signal);
    }
    errno = saved_errno;
}

bool is_ours(const struct sigaction& action) noexcept {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_sigint;
}

bool is_handler(const struct sigaction& action) noexcept {
    if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

}  // namespace

SigintWatch::SigintWatch() noexcept {
    if (const std::uint64_t generation = sdk_core::fork_generation(); g_main.generation != generation) {
        // A forked child: the parent's watches are not this thread's.
        g_main = MainThreadState{.generation = generation};
    }
    g_main.seen = g_arrived.load(std::memory_order_acquire);
    if (g_main.depth++ > 0) {
        watching_ = g_main.watching;
        return;
    }
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if (is_ours(current)) {
        // Inherited from a parent that forked while one of its calls watched: it still hands
        // signals on to the same handler.
        watching_ = g_main.watching = true;
        return;
    }
    g_main.watching = false;
    if (!is_handler(current)) return;
    if ((current.sa_flags & SA_SIGINFO) != 0) {
        g_forward_plain.store(nullptr, std::memory_order_release);
        g_forward_info.store(current.sa_sigaction, std::memory_order_release);
    } else {
        g_forward_info.store(nullptr, std::memory_order_release);
        g_forward_plain.store(current.sa_handler, std::memory_order_release);
    }
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO;
    ours.sa_sigaction = &on_sigint;
    if (sigaction(SIGINT, &ours, nullptr) != 0) return;
    replaced_ = current;
    installed_ = true;
    watching_ = g_main.watching = true;
}

SigintWatch::~SigintWatch() {
    // Reset meanwhile only by a watch made in a child forked while this one was alive.
    if (g_main.depth > 0) --g_main.depth;
    if (!installed_) return;
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && is_ours(current)) {
        (void)sigaction(SIGINT, &replaced_, nullptr);
    }
}

bool sigint_arrived() noexcept { return g_arrived.load(std::memory_order_acquire) != g_main.seen; }

}  // namespace pymod
