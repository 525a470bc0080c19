// sigint_watch.cpp
#include "python/sigint_watch.hpp"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/fork_generation.hpp"

namespace pymod {
namespace {

using PlainHandler = void (*)(int);
using InfoHandler = void (*)(int, siginfo_t*, void*);

// Everything our handler reads is a lock-free atomic: it runs on any thread, at any moment.
std::atomic<std::uint64_t> g_arrived{0};

// The handlers ours stands in front of, in the order the watches stood in front of them; exactly
// one of the two pointers of a target is set. A handler that chains to ours expects the target
// that was last when it was installed, so a target stays while a handler that replaced ours may
// still call it; it goes when the watch that pushed it puts the handler back (or finds it back).
// Pushed and popped on the main thread only.
struct Target {
    std::atomic<PlainHandler> plain{nullptr};
    std::atomic<InfoHandler> info{nullptr};
};
// More handlers installed over ours while calls ran than any program chains: a watch that finds
// no room does not watch.
constexpr std::size_t kMaxTargets = 64;
std::array<Target, kMaxTargets> g_targets;
std::atomic<std::size_t> g_target_count{0};

// How deeply ours is nested on each thread that runs it now: a slot is claimed by the thread's id
// for the span of its outermost run. More threads in SIGINT handlers at one moment than slots
// only happens with signals arriving faster than handlers return; such a run counts the signal
// and hands it to nobody.
struct Run {
    std::atomic<pid_t> thread{0};
    unsigned depth = 0;  // touched only by the thread that holds the slot
};
constexpr std::size_t kMaxConcurrentRuns = 16;
std::array<Run, kMaxConcurrentRuns> g_runs;

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<PlainHandler>::is_always_lock_free &&
              std::atomic<InfoHandler>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<pid_t>::is_always_lock_free);

// The main thread's own state: only it makes and destroys watches.
struct MainThreadState {
    std::uint64_t generation = 0;     // the process it was set up in
    SigintWatch* innermost = nullptr;  // the watch of the call running now, if any
};
MainThreadState g_main;

Run* claim_run(pid_t thread) noexcept {
    for (Run& run : g_runs) {
        if (run.thread.load(std::memory_order_acquire) == thread) return &run;
    }
    for (Run& run : g_runs) {
        pid_t free = 0;
        if (run.thread.compare_exchange_strong(free, thread, std::memory_order_acq_rel)) return &run;
    }
    return nullptr;
}

void hand_on(const Target& target, int signal, siginfo_t* info, void* context) {
    if (InfoHandler handler = target.info.load(std::memory_order_acquire)) {
        handler(signal, info, context);
    } else if (PlainHandler plain = target.plain.load(std::memory_order_acquire)) {
        plain(signal);
    }
}

void on_sigint(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    Run* run = claim_run(gettid());
    const unsigned depth = run != nullptr ? run->depth++ : 0;
    if (depth == 0) g_arrived.fetch_add(1, std::memory_order_acq_rel);
    if (run != nullptr) {
        // Nested runs come from handlers that chain to ours: each goes one target further down.
        if (const std::size_t count = g_target_count.load(std::memory_order_acquire); depth < count) {
            hand_on(g_targets[count - 1 - depth], signal, info, context);
        }
        if (--run->depth == 0) run->thread.store(0, std::memory_order_release);
    }
    errno = saved_errno;
}

bool is_ours(const struct sigaction& action) noexcept {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_sigint;
}

// The handler's address, whichever member holds it.
void* handler_address(const struct sigaction& action) noexcept {
    if ((action.sa_flags & SA_SIGINFO) != 0) return reinterpret_cast<void*>(action.sa_sigaction);
    return reinterpret_cast<void*>(action.sa_handler);
}

// SIG_IGN and SIG_DFL are what they are whatever the flags say.
bool is_handler(const struct sigaction& action) noexcept {
    void* const address = handler_address(action);
    return address != reinterpret_cast<void*>(SIG_DFL) && address != reinterpret_cast<void*>(SIG_IGN);
}

bool same_handler(const struct sigaction& a, const struct sigaction& b) noexcept {
    return handler_address(a) == handler_address(b);
}

// Drops the targets from `index` on.
void pop_targets(std::size_t index) noexcept {
    if (g_target_count.load(std::memory_order_relaxed) > index) g_target_count.store(index, std::memory_order_release);
}

// Set up once per process on its main thread; a forked child's main thread (the one that forked)
// starts afresh: the parent's watches and runs are not its own.
void check_generation() noexcept {
    const std::uint64_t generation = sdk_core::fork_generation();
    if (g_main.generation == generation) return;
    g_main = MainThreadState{.generation = generation};
    for (Run& run : g_runs) {
        run.depth = 0;
        run.thread.store(0, std::memory_order_release);
    }
}

}  // namespace

SigintWatch::SigintWatch() noexcept {
    check_generation();
    seen_ = g_arrived.load(std::memory_order_acquire);
    outer_ = g_main.innermost;
    g_main.innermost = this;
    stand_in_front();
}

void SigintWatch::renew() noexcept { stand_in_front(); }

void SigintWatch::stand_in_front() noexcept {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if (is_ours(current)) {
        watching_ = true;
        return;
    }
    if (installed_at_ != kNotInstalled) {
        // Ours was replaced since this watch stood in front. By the handler it stood in front
        // of: its target is ours no more. By another: that one may chain to ours, keep it.
        if (same_handler(current, found_)) pop_targets(installed_at_);
        installed_at_ = kNotInstalled;
    }
    watching_ = false;
    if (!is_handler(current)) return;
    const std::size_t index = g_target_count.load(std::memory_order_relaxed);
    if (index == kMaxTargets) return;
    Target& target = g_targets[index];
    if ((current.sa_flags & SA_SIGINFO) != 0) {
        target.plain.store(nullptr, std::memory_order_release);
        target.info.store(current.sa_sigaction, std::memory_order_release);
    } else {
        target.info.store(nullptr, std::memory_order_release);
        target.plain.store(current.sa_handler, std::memory_order_release);
    }
    g_target_count.store(index + 1, std::memory_order_release);
    struct sigaction ours = current;
    ours.sa_flags |= SA_SIGINFO | SA_NODEFER;
    ours.sa_sigaction = &on_sigint;
    struct sigaction replaced {};
    if (sigaction(SIGINT, &ours, &replaced) != 0) {
        pop_targets(index);
        return;
    }
    if (!same_handler(replaced, current)) {
        // Another thread changed the disposition between our look and our install: give it back.
        (void)sigaction(SIGINT, &replaced, nullptr);
        pop_targets(index);
        return;
    }
    found_ = replaced;
    installed_at_ = index;
    watching_ = true;
}

SigintWatch::~SigintWatch() {
    g_main.innermost = outer_;
    if (installed_at_ == kNotInstalled) return;
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if (is_ours(current)) {
        struct sigaction replaced {};
        if (sigaction(SIGINT, &found_, &replaced) != 0) return;
        if (is_ours(replaced)) {
            pop_targets(installed_at_);
        } else {
            // Replaced between our look and our restore: that one stays.
            (void)sigaction(SIGINT, &replaced, nullptr);
        }
    } else if (same_handler(current, found_)) {
        pop_targets(installed_at_);
    }
}

bool sigint_arrived() noexcept {
    const SigintWatch* watch = g_main.innermost;
    return watch != nullptr && g_arrived.load(std::memory_order_acquire) != watch->seen_;
}

}  // namespace pymod
