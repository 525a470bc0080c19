// fork_generation.cpp
#include "core/fork_generation.hpp"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace sdk_core {
namespace {

std::atomic<std::uint64_t> g_generation{0};

void count_fork_child() noexcept { g_generation.fetch_add(1, std::memory_order_relaxed); }

struct Kept {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> objects;
};

// Never destroyed: what it keeps must outlive every static destructor.
Kept& kept() noexcept {
    static Kept* const instance = new Kept();
    return *instance;
}

void lock_kept() noexcept { kept().mutex.lock(); }
void unlock_kept() noexcept { kept().mutex.unlock(); }

}  // namespace

std::uint64_t fork_generation() noexcept {
    // Registered once, before any caller can have recorded a generation. The list of kept
    // objects is locked around a fork so that a child never inherits its mutex taken.
    static const bool registered = [] {
        (void)kept();
        return pthread_atfork(&lock_kept, &unlock_kept, [] {
                   unlock_kept();
                   count_fork_child();
               }) == 0;
    }();
    (void)registered;
    return g_generation.load(std::memory_order_relaxed);
}

void keep_until_exit(std::shared_ptr<void> object) noexcept {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    try {
        k.objects.push_back(std::move(object));
    } catch (...) {
        // Out of memory: the object still must not be released, so its reference is dropped
        // without releasing it.
        new (std::nothrow) std::shared_ptr<void>(std::move(object));
    }
}

}  // namespace sdk_core
