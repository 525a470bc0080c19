/*
 * Tests AsyncWriter with sinks that record what reaches them. Records queued from several threads
 * must come out in queueing order once flush returns. A full queue must block the logging thread
 * rather than drop records. A sink may log and flush from inside its own write. KeepingSink can
 * hold its first write until open() is called, which lets a test fill the queue while the writer
 * is stuck on one record.
 */
#include "core/log_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk_core::log {
namespace {

using namespace std::chrono_literals;

// Keeps the messages it is given, in order; optionally holds its first batch until opened.
class KeepingSink final : public Sink {
public:
    explicit KeepingSink(bool gated = false) : open_(!gated) {}

    // Marks entry and wakes wait_until_entered before blocking, so a gated sink shows that the
    // writer holds a record even while it keeps holding it.
    void write(const Record& record) noexcept override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        gate_.notify_all();
        gate_.wait(lock, [&] { return open_; });
        messages_.emplace_back(record.message);
    }
    void wait_until_entered() {
        std::unique_lock lock(mutex_);
        gate_.wait(lock, [&] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        gate_.notify_all();
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool open_;
    bool entered_ = false;
    std::vector<std::string> messages_;
};

// Queues an Info record with a long fixed target, the moved message and the current time.
void write(AsyncWriter& writer, std::string message) {
    writer.write_owned(Level::Info, "sdk_core::some::rather_long_module_path::beyond_the_inline_text",
                       std::move(message), std::chrono::system_clock::now());
}

TEST(AsyncWriter, WritesInTheOrderRecordsWereQueuedAcrossThreadsAndFlushShowsThemAll) {
    auto sink = std::make_shared<KeepingSink>();
    AsyncWriter writer(sink);
    constexpr int kThreads = 4;
    constexpr int kRecords = 5000;
    // Taking the number and queueing it under one lock makes the queue order match the numbers 0
    // to 19999, whichever thread queues each one.
    std::mutex order;  // makes the queueing order known: the number taken under it
    int next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRecords; ++i) {
                std::lock_guard lock(order);
                write(writer, std::to_string(next++));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // After flush each queued record must already be in the sink, so the check needs no waiting.
    writer.flush();
    const auto messages = sink->messages();
    ASSERT_EQ(messages.size(), std::size_t{kThreads * kRecords});
    for (int i = 0; i < kThreads * kRecords; ++i) ASSERT_EQ(messages[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST(AsyncWriter, AFullQueueHoldsTheLoggingThreadBackWithoutLosingARecord) {
    auto sink = std::make_shared<KeepingSink>(/*gated=*/true);
    AsyncWriter writer(sink);
    constexpr std::size_t kTotal = AsyncWriter::kMaxQueuedRecords + 100;
    write(writer, "0");
    // From here the writer is blocked inside the sink with record 0, so later records can only
    // pile up in the queue.
    sink->wait_until_entered();  // the writer holds that one record
    std::atomic<std::size_t> queued{1};
    std::thread producer([&] {
        for (std::size_t i = 1; i < kTotal; ++i) {
            write(writer, std::to_string(i));
            queued.store(i + 1);
        }
    });
    // The queue takes the cap beside the record being written; then the producer waits.
    while (queued.load() < AsyncWriter::kMaxQueuedRecords + 1) std::this_thread::sleep_for(1ms);
    // The pause gives a producer that was not held back time to pass the cap; queued must still be
    // exactly kMaxQueuedRecords + 1, which is record 0 plus a full queue.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(queued.load(), AsyncWriter::kMaxQueuedRecords + 1);
    sink->open();
    producer.join();
    writer.flush();
    const auto messages = sink->messages();
    ASSERT_EQ(messages.size(), kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) ASSERT_EQ(messages[i], std::to_string(i));
}

// An inner sink that logs again and flushes from the writer thread must not wait for itself.
TEST(AsyncWriter, TheInnerSinkMayWriteAndFlushFromTheWriterThread) {
    // Queues a second record and flushes from inside write, which the writer thread runs. The test
    // finishes only if that inner flush returns without waiting on the record it is called from.
    struct Echo final : Sink {
        AsyncWriter* writer = nullptr;
        std::vector<std::string> seen;
        void write(const Record& record) noexcept override {
            seen.emplace_back(record.message);
            if (record.message == "first") {
                log::AsyncWriter& w = *writer;
                w.write_owned(Level::Info, "echo", "second", record.time);
                w.flush();
            }
        }
    };
    auto sink = std::make_shared<Echo>();
    AsyncWriter writer(sink);
    // Set before the first record is queued, so write always finds the writer.
    sink->writer = &writer;
    write(writer, "first");
    writer.flush();
    EXPECT_EQ(sink->seen, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace sdk_core::log
