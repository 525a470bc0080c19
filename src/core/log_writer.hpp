// log_writer.hpp
//
// AsyncWriter: a sink that queues records and writes them to an inner sink on a thread of its
// own, so that a logging thread pays for formatting its message and a short critical section,
// not for the file write.
//
// Order: one queue for all threads; the inner sink sees records in the order they were queued,
// in batches (Sink::write_batch) of everything that waited. The time of a record is the one the
// facade took when the record was written.
//
// Memory: at most kMaxQueuedRecords records or kMaxQueuedBytes of messages wait; beyond that a
// logging thread waits for room. Nothing is dropped and nothing is written out of order.
//
// Lifetime: the writer thread runs until the writer is destroyed. The process-wide writer
// (log::install_async) is never destroyed; at normal exit log::flush() writes what is queued.
// fork() waits for the batch being written; in the child, which has no writer thread, every
// record is written by the logging thread itself (records queued before the fork are the
// parent's to write).
//
// Thread safety: every member may be called from any thread, including the writer thread (an
// inner sink that logs): records it writes are queued without waiting for room, and flush()
// from it writes the queue itself.
#pragma once

#include <cstddef>
#include <memory>

#include "core/log.hpp"

namespace sdk_core::log {

class AsyncWriter final : public Sink {
public:
    static constexpr std::size_t kMaxQueuedRecords = 65536;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;

    // Starts the writer thread; throws std::system_error when it cannot be started.
    explicit AsyncWriter(std::shared_ptr<Sink> inner);
    // Writes what is queued, then stops and joins the writer thread.
    ~AsyncWriter() override;
    AsyncWriter(const AsyncWriter&) = delete;
    AsyncWriter& operator=(const AsyncWriter&) = delete;

    bool enabled(Level level, std::string_view target) const noexcept override;
    void write(const Record& record) noexcept override;
    void write_owned(Level level, std::string_view target, std::string message,
                     std::chrono::system_clock::time_point time) noexcept override;
    void flush() noexcept override;

    // Around fork(): lock_for_fork takes the queue lock once no batch is being written, so that
    // the child inherits no lock held by a thread it lacks; unlock_after_fork releases it on
    // both sides, and in the child switches to writing on the logging thread.
    void lock_for_fork() noexcept;
    void unlock_after_fork(bool in_child) noexcept;

    struct State;

private:
    std::shared_ptr<Sink> inner_;
    std::unique_ptr<State> state_;
};

}  // namespace sdk_core::log
