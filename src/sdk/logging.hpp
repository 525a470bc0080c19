// logging.hpp
//
// The process-wide logger: three daily files under "./log". Each file is opened relative to the
// working directory of that moment: at its first record, at the first record of a new day and at
// the first after a failed write. In between it stays open, wherever the working directory moves.
//
//   program.log.<YYYYMMDD>  every record not targeted "notify", each line the padded standard
//                           Base64 of "[<time> <LEVEL> <target>] <message>"
//   client.log.<YYYYMMDD>   records targeted "client", plain "[<time> <LEVEL>] <message>"
//   notify.log.<YYYYMMDD>   records targeted "notify", plain as client.log
//
// Every line ends with one "\n". The date is the local date when the record is written, so a
// new day's records go to a new file. A record that cannot be written to a file is reported on
// standard error instead, and the next record tries that file again.
//
// Thread safety: every member may be called from any thread. One mutex serialises the writing of
// records (formatting into reused buffers, opening the file and one write(2) of each whole line),
// so lines of different threads never interleave. The installed logger is never destroyed
// (threads are detached and may log while the process exits).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/result.hpp"

namespace sdk_core {

// Targets with files of their own; every other target is a module path.
inline constexpr std::string_view kClientTarget = "client";
inline constexpr std::string_view kNotifyTarget = "notify";
// A target that the verbose set-up levels hold back to a quieter level of its own.
inline constexpr std::string_view kOverlyVerboseTarget = "overly-verbose-target";

// The levels a set-up level gives: 0 info (that target warn), 1 debug (that target info),
// 2 debug, anything else trace.
struct LogLevels {
    log::Level all;
    std::optional<log::Level> overly_verbose;
};
LogLevels log_levels(unsigned level) noexcept;

// The three daily files, as a sink of the logging facade. setup_logging installs one; tests
// build their own with a clock of theirs.
class DailyLogFiles final : public log::Sink {
public:
    // directory: where the files go ("./log"); it is not created here. clock: the time of
    // each record (line time and file date); when empty the record's own time is used. The
    // clock is called from every logging thread.
    DailyLogFiles(LogLevels levels, std::string directory, WallClock clock = {});
    ~DailyLogFiles() override;
    DailyLogFiles(const DailyLogFiles&) = delete;
    DailyLogFiles& operator=(const DailyLogFiles&) = delete;

    // The most verbose level any target may be written at.
    log::Level max_level() const noexcept;

    bool enabled(log::Level level, std::string_view target) const noexcept override;
    void write(const log::Record& record) noexcept override;
    void lock_for_fork() noexcept override { mutex_.lock(); }
    void unlock_after_fork() noexcept override { mutex_.unlock(); }

    struct Output;

private:
    LogLevels levels_;
    std::string directory_;
    WallClock clock_;
    std::unique_ptr<Output> program_;
    std::unique_ptr<Output> client_;
    std::unique_ptr<Output> notify_;
    std::mutex mutex_;  // guards the three outputs and everything below
    LocalTimeCache time_cache_;  // local time converted once per second
    std::string time_text_;      // the record's line time
    std::string text_;           // program.log's line before its encoding
    std::string line_;           // the line being written
};

// Creates "./log" with its parents and installs the logger at the given level (see
// log_levels). Fails with the I/O error when the directory cannot be created (nothing is
// installed), or when a logger is installed already (that logger stays in force).
[[nodiscard]] Result<void> setup_logging(unsigned level);

// The error text of a second installation.
inline constexpr std::string_view kLoggerInstalledText =
    "attempted to set a logger after the logging system was already initialized";

}  // namespace sdk_core
