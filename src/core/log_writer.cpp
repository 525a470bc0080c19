#include "core/log_writer.hpp"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace sdk_core::log {

namespace {

// The target's text, kept without an allocation when short (module paths are under 48 bytes).
class OwnedTarget {
public:
    explicit OwnedTarget(std::string_view text) : size_(text.size()) {
        if (text.size() <= kInline) {
            std::memcpy(inline_.data(), text.data(), text.size());
        } else {
            long_.assign(text);
        }
    }
    std::string_view view() const noexcept {
        return size_ <= kInline ? std::string_view(inline_.data(), size_) : std::string_view(long_);
    }

private:
    static constexpr std::size_t kInline = 48;
    std::size_t size_;
    std::array<char, kInline> inline_;
    std::string long_;
};

struct Entry {
    Level level;
    std::chrono::system_clock::time_point time;
    std::string message;
    OwnedTarget target;

    Record record() const noexcept { return Record{level, target.view(), message, time}; }
};

// A queue whose capacity grew past this during a burst is given back once it is written.
constexpr std::size_t kKeptCapacity = 4096;

thread_local bool t_on_writer_thread = false;

}  // namespace

// Guarded by mutex: everything but the thread handle.
struct AsyncWriter::State {
    std::mutex mutex;
    std::condition_variable work;  // the writer waits for records or stop
    std::condition_variable room;  // logging threads wait for room in the queue
    std::condition_variable done;  // flush waits for written to reach its mark
    std::vector<Entry> pending;
    std::size_t pending_bytes = 0;
    std::uint64_t queued = 0;   // records queued so far
    std::uint64_t written = 0;  // records handed to the inner sink so far
    bool writer_sleeping = false;
    int room_waiters = 0;
    int flush_waiters = 0;
    bool stop = false;
    bool writing = false;  // the writer thread is inside the inner sink
    bool direct = false;  // no writer thread in this process: logging threads write themselves
    std::thread thread;
};

namespace {

void write_entries(Sink& inner, const std::vector<Entry>& entries, std::vector<Record>& records) noexcept {
    try {
        records.clear();
        records.reserve(entries.size());
        for (const Entry& entry : entries) records.push_back(entry.record());
        inner.write_batch(records);
    } catch (...) {
        // Out of memory for the views: write the records one by one.
        for (const Entry& entry : entries) inner.write(entry.record());
    }
    records.clear();
}

// Writes everything queued, on the calling thread, with the lock held (fork child, flush from
// the writer thread, destruction).
void drain_locked(Sink& inner, AsyncWriter::State& state) noexcept {
    if (state.pending.empty()) return;
    std::vector<Record> records;
    write_entries(inner, state.pending, records);
    state.written += state.pending.size();
    state.pending.clear();
    state.pending_bytes = 0;
}

void run_writer(Sink& inner, AsyncWriter::State& state) noexcept {
    t_on_writer_thread = true;
    std::vector<Entry> batch;
    std::vector<Record> records;
    std::unique_lock lock(state.mutex);
    for (;;) {
        while (state.pending.empty() && !state.stop) {
            state.writer_sleeping = true;
            state.work.wait(lock);
        }
        state.writer_sleeping = false;
        if (state.pending.empty()) return;  // stopped with nothing left
        batch.swap(state.pending);
        state.pending_bytes = 0;
        state.writing = true;
        if (state.room_waiters > 0) state.room.notify_all();
        lock.unlock();

        write_entries(inner, batch, records);
        const std::size_t count = batch.size();
        if (batch.capacity() > kKeptCapacity) {
            std::vector<Entry>().swap(batch);
        } else {
            batch.clear();
        }

        lock.lock();
        state.writing = false;
        state.written += count;
        if (state.flush_waiters > 0) state.done.notify_all();
    }
}

}  // namespace

AsyncWriter::AsyncWriter(std::shared_ptr<Sink> inner) : inner_(std::move(inner)), state_(std::make_unique<State>()) {
    state_->thread = std::thread([inner = inner_.get(), state = state_.get()] { run_writer(*inner, *state); });
}

AsyncWriter::~AsyncWriter() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        if (state_->direct) drain_locked(*inner_, *state_);
    }
    if (!state_->direct) state_->work.notify_one();
    if (state_->thread.joinable()) {
        if (state_->direct) {
            state_->thread.detach();  // a handle inherited through fork(): no such thread here
        } else {
            state_->thread.join();
        }
    }
}

bool AsyncWriter::enabled(Level level, std::string_view target) const noexcept {
    return inner_->enabled(level, target);
}

void AsyncWriter::write(const Record& record) noexcept {
    try {
        write_owned(record.level, record.target, std::string(record.message), record.time);
    } catch (...) {
        // No memory for the copy: this record is lost, as it would be in any queue.
    }
}

void AsyncWriter::write_owned(Level level, std::string_view target, std::string message,
                              std::chrono::system_clock::time_point time) noexcept {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (state.direct) {
        drain_locked(*inner_, state);
        inner_->write(Record{level, target, message, time});
        return;
    }
    const std::size_t bytes = message.size();
    if (!t_on_writer_thread) {
        // The first record always fits, so one larger than the byte cap is still written.
        while (!state.pending.empty() && !state.direct &&
               (state.pending.size() >= kMaxQueuedRecords || state.pending_bytes + bytes > kMaxQueuedBytes)) {
            ++state.room_waiters;
            state.room.wait(lock);
            --state.room_waiters;
        }
        if (state.direct) {
            drain_locked(*inner_, state);
            inner_->write(Record{level, target, message, time});
            return;
        }
    }
    try {
        state.pending.push_back(Entry{level, time, std::move(message), OwnedTarget(target)});
    } catch (...) {
        // No memory to queue it: write it here, after what is queued, so that nothing is lost.
        drain_locked(*inner_, state);
        inner_->write(Record{level, target, message, time});
        return;
    }
    state.pending_bytes += bytes;
    ++state.queued;
    const bool wake = state.writer_sleeping;
    state.writer_sleeping = false;
    lock.unlock();
    if (wake) state.work.notify_one();
}

void AsyncWriter::flush() noexcept {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (state.direct || t_on_writer_thread) {
        drain_locked(*inner_, state);
        return;
    }
    const std::uint64_t mark = state.queued;
    ++state.flush_waiters;
    state.done.wait(lock, [&] { return state.written >= mark; });
    --state.flush_waiters;
}

void AsyncWriter::lock_for_fork() noexcept {
    // Also waits for the batch being written, so that the child inherits no lock of the inner
    // sink held by a thread it does not have.
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (!state.direct && !t_on_writer_thread) {
        ++state.flush_waiters;
        state.done.wait(lock, [&] { return !state.writing; });
        --state.flush_waiters;
    }
    lock.release();
}

void AsyncWriter::unlock_after_fork(bool in_child) noexcept {
    if (in_child) {
        // Only the forking thread exists in the child; the condition variables may still count
        // waiters of the parent, so the child never waits on or signals them.
        // The records still queued are the parent's to write.
        state_->direct = true;
        state_->pending.clear();
        state_->pending_bytes = 0;
        state_->writing = false;
        state_->writer_sleeping = false;
        state_->room_waiters = 0;
        state_->flush_waiters = 0;
    }
    state_->mutex.unlock();
}

}  // namespace sdk_core::log
