#include "sdk/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/text_escape.hpp"

namespace sdk_core {

namespace {

constexpr std::string_view kLogDirectory = "./log";
constexpr std::string_view kProgramFile = "program.log.";
constexpr std::string_view kClientFile = "client.log.";
constexpr std::string_view kNotifyFile = "notify.log.";

// The text of an operating-system error number, as I/O errors are shown everywhere:
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::generic_category().message(error_number), error_number);
}

std::string_view level_debug_name(log::Level level) noexcept {
    switch (level) {
    case log::Level::Error: return "Error";
    case log::Level::Warn: return "Warn";
    case log::Level::Info: return "Info";
    case log::Level::Debug: return "Debug";
    case log::Level::Trace: return "Trace";
    }
    return "Trace";
}

// Writes the whole text to fd, going on after short writes; 0 or the error number.
int write_all(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The report of a record that could not be written, on standard error in one write.
void report_failure(const log::Record& record, std::string_view error_text) noexcept {
    try {
        std::string report = "Error performing logging.\n\tattempted to log: ";
        report.append(record.message);
        report.append("\n\trecord: Record { level: ");
        report.append(level_debug_name(record.level));
        report.append(", target: ");
        report.append(quoted_debug(record.target));
        report.append(", message: ");
        report.append(quoted_debug(record.message));
        report.append(" }\n\tlogging error: ");
        report.append(error_text);
        report.push_back('\n');
        (void)write_all(STDERR_FILENO, report);
    } catch (...) {
        // Out of memory while reporting: nothing more can be done for this record.
    }
}

}  // namespace

// One daily file, with the lines staged for it. Guarded by DailyLogFiles::mutex_. The file
// stays open until the date changes or a write fails; O_APPEND makes every line land at the end
// even if another process appends.
struct DailyLogFiles::Output {
    struct Staged {
        std::size_t record;  // index in the batch
        std::size_t end;     // offset in buffer just after its line feed
    };

    std::string path_prefix;  // "<directory>/program.log."
    int rank;                 // order of this file's reports for one record
    int fd = -1;
    std::string date;          // date of the open file
    std::string buffer;        // staged lines, all of buffer_date
    std::string buffer_date;
    std::vector<Staged> staged;

    Output(std::string prefix, int order) : path_prefix(std::move(prefix)), rank(order) {}
    ~Output() {
        if (fd >= 0) ::close(fd);
    }

    // The error text when the file of that date cannot be opened.
    std::optional<std::string> open_for(std::string_view day) {
        if (fd >= 0 && date == day) return std::nullopt;
        if (fd >= 0) ::close(fd);
        fd = -1;
        const std::string path = path_prefix + std::string(day);
        const int opened = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (opened < 0) return os_error_text(errno);
        fd = opened;
        date = day;
        return std::nullopt;
    }

    // Writes text; on failure the error text and how much of text was written.
    std::optional<std::string> write_text(std::string_view text, std::size_t& written) {
        written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                // Reopen on the next record: the file may have been moved or the disk freed.
                ::close(fd);
                fd = -1;
                return os_error_text(error);
            }
            written += static_cast<std::size_t>(n);
        }
        return std::nullopt;
    }

    // One line on its own: open when needed, one write. The error text when it failed.
    std::optional<std::string> append_line(std::string_view line, std::string_view day) {
        if (auto error = open_for(day)) return error;
        std::size_t written = 0;
        return write_text(line, written);
    }
};

// A record that could not be written to one file, reported after the batch in record order.
struct DailyLogFiles::Failure {
    std::size_t record;
    int rank;
    std::string error;
};

// Staged lines of one file are written together; a line that fails is reported and each line
// after it tries again on its own, as if it had come alone.
void DailyLogFiles::flush_output(Output& output, std::vector<Failure>& failures) {
    if (output.staged.empty()) return;
    std::size_t written = 0;
    std::optional<std::string> error = output.open_for(output.buffer_date);
    if (!error) error = output.write_text(output.buffer, written);
    if (error) {
        std::size_t begin = 0;
        bool reported = false;
        for (const Output::Staged& line : output.staged) {
            if (line.end <= written) {
                // Written whole before the failure.
            } else if (!reported) {
                failures.push_back({line.record, output.rank, std::move(*error)});
                reported = true;
            } else {
                const std::string_view text(output.buffer.data() + begin, line.end - begin);
                if (auto again = output.append_line(text, output.buffer_date)) {
                    failures.push_back({line.record, output.rank, std::move(*again)});
                }
            }
            begin = line.end;
        }
    }
    output.buffer.clear();
    output.staged.clear();
}

LogLevels log_levels(unsigned level) noexcept {
    switch (level) {
    case 0: return {log::Level::Info, log::Level::Warn};
    case 1: return {log::Level::Debug, log::Level::Info};
    case 2: return {log::Level::Debug, std::nullopt};
    default: return {log::Level::Trace, std::nullopt};
    }
}

DailyLogFiles::DailyLogFiles(LogLevels levels, std::string directory, WallClock clock)
    : levels_(levels),
      directory_(std::move(directory)),
      clock_(std::move(clock)),
      program_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kProgramFile), 0)),
      client_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kClientFile), 1)),
      notify_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kNotifyFile), 1)) {}

DailyLogFiles::~DailyLogFiles() = default;

log::Level DailyLogFiles::max_level() const noexcept {
    if (levels_.overly_verbose && *levels_.overly_verbose > levels_.all) return *levels_.overly_verbose;
    return levels_.all;
}

bool DailyLogFiles::enabled(log::Level level, std::string_view target) const noexcept {
    if (levels_.overly_verbose && target.starts_with(kOverlyVerboseTarget)) {
        // The target itself and its sub-modules ("overly-verbose-target::x").
        const std::string_view rest = target.substr(kOverlyVerboseTarget.size());
        if (rest.empty() || rest.starts_with("::")) return level <= *levels_.overly_verbose;
    }
    return level <= levels_.all;
}

void DailyLogFiles::write(const log::Record& record) noexcept { write_batch(std::span(&record, 1)); }

void DailyLogFiles::write_batch(std::span<const log::Record> records) noexcept {
    // Lines staged for one file beyond this are written before more are added.
    constexpr std::size_t kMaxStaged = 256 * 1024;
    std::lock_guard lock(mutex_);
    std::vector<Failure> failures;
    auto stage = [&](Output& output, std::string_view day) {
        if (!output.staged.empty() && (output.buffer_date != day || output.buffer.size() >= kMaxStaged)) {
            flush_output(output, failures);
        }
        if (output.staged.empty()) output.buffer_date.assign(day);
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const log::Record& record = records[i];
        // A record that fails half-formatted leaves no part of a line behind.
        auto unstage = [&] {
            for (Output* output : {program_.get(), client_.get(), notify_.get()}) {
                output->buffer.resize(output->staged.empty() ? 0 : output->staged.back().end);
            }
        };
        try {
            const auto time = clock_ ? clock_() : record.time;
            time_text_.clear();
            time_cache_.append_time_text(time_text_, time);
            const std::string_view day = time_cache_.date_text(time);
            const std::string_view level = log::level_name(record.level);

            if (record.target != kNotifyTarget) {
                program_text_.clear();
                program_text_.push_back('[');
                program_text_.append(time_text_);
                program_text_.push_back(' ');
                program_text_.append(level);
                program_text_.push_back(' ');
                program_text_.append(record.target);
                program_text_.append("] ");
                program_text_.append(record.message);
                stage(*program_, day);
                base64::append_encoded(program_->buffer, program_text_);
                program_->buffer.push_back('\n');
                program_->staged.push_back({i, program_->buffer.size()});
            }
            if (record.target == kClientTarget || record.target == kNotifyTarget) {
                Output& output = record.target == kClientTarget ? *client_ : *notify_;
                stage(output, day);
                output.buffer.push_back('[');
                output.buffer.append(time_text_);
                output.buffer.push_back(' ');
                output.buffer.append(level);
                output.buffer.append("] ");
                output.buffer.append(record.message);
                output.buffer.push_back('\n');
                output.staged.push_back({i, output.buffer.size()});
            }
        } catch (const std::exception& e) {
            unstage();
            failures.push_back({i, -1, e.what()});
        } catch (...) {
            unstage();
            failures.push_back({i, -1, "unknown failure"});
        }
    }
    for (Output* output : {program_.get(), client_.get(), notify_.get()}) {
        try {
            flush_output(*output, failures);
        } catch (...) {
            output->buffer.clear();
            output->staged.clear();
        }
    }
    std::stable_sort(failures.begin(), failures.end(), [](const Failure& a, const Failure& b) {
        return a.record != b.record ? a.record < b.record : a.rank < b.rank;
    });
    for (const Failure& failure : failures) report_failure(records[failure.record], failure.error);
}

Result<void> setup_logging(unsigned level) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(kLogDirectory), error);
    if (error) return fail(Error::message(os_error_text(error.value())));

    const LogLevels levels = log_levels(level);
    auto files = std::make_shared<DailyLogFiles>(levels, std::string(kLogDirectory));
    const log::Level max_level = files->max_level();
    if (!log::install_async(std::move(files), max_level)) {
        return fail(Error::message(std::string(kLoggerInstalledText)));
    }
    return {};
}

}  // namespace sdk_core
