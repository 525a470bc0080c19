#include "core/call_interruption.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace sdk_core {
namespace {

std::atomic<bool> g_interrupt{false};

// Another thread holds the mutex: the wait gives up once the check says so, without the mutex,
// and the scope counts as interrupted; with a check that never says so, and with no check at all,
// the wait takes the mutex once the holder lets it go.
TEST(LockUnlessInterrupted, GivesUpOnlyWhenTheCheckSaysSo) {
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "not interrupted");
        std::timed_mutex mutex;
        std::promise<void> let_go;
        std::promise<void> held;
        std::thread holder([&] {
            std::lock_guard lock(mutex);
            held.set_value();
            let_go.get_future().wait();
        });
        held.get_future().wait();
        g_interrupt = false;
        CallInterruption interruption(+[]() noexcept { return g_interrupt.load(); });
        std::thread interrupter([&] {
            std::this_thread::sleep_for(kInterruptPoll / 2);
            if (interrupt) {
                g_interrupt = true;
            } else {
                let_go.set_value();
            }
        });
        const bool locked = lock_unless_interrupted(mutex);
        EXPECT_EQ(locked, !interrupt);
        EXPECT_EQ(interruption.interrupted(), interrupt);
        if (locked) {
            mutex.unlock();
        } else {
            EXPECT_FALSE(mutex.try_lock());  // still the holder's
            let_go.set_value();
        }
        interrupter.join();
        holder.join();
    }
    std::timed_mutex free;
    ASSERT_TRUE(lock_unless_interrupted(free));  // no check: a plain lock
    free.unlock();
}

}  // namespace
}  // namespace sdk_core
