#include "sdk/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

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

// One daily file. Guarded by DailyLogFiles::mutex_. The file stays open until the date changes
// or a write fails; O_APPEND makes every line land at the end even if another process appends.
struct DailyLogFiles::Output {
    std::string path_prefix;  // "<directory>/program.log."
    int fd = -1;
    std::string date;  // date of the open file

    explicit Output(std::string prefix) : path_prefix(std::move(prefix)) {}
    ~Output() {
        if (fd >= 0) ::close(fd);
    }

    // The error text when the line could not be written.
    std::optional<std::string> append_line(std::string_view line, std::string_view today) {
        if (fd < 0 || date != today) {
            if (fd >= 0) ::close(fd);
            fd = -1;
            const std::string path = path_prefix + std::string(today);
            const int opened = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            if (opened < 0) return os_error_text(errno);
            fd = opened;
            date = today;
        }
        if (const int error = write_all(fd, line); error != 0) {
            // Reopen on the next record: the file may have been moved or the disk freed.
            ::close(fd);
            fd = -1;
            return os_error_text(error);
        }
        return std::nullopt;
    }
};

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
      program_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kProgramFile))),
      client_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kClientFile))),
      notify_(std::make_unique<Output>(fmt::format("{}/{}", directory_, kNotifyFile))) {}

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

void DailyLogFiles::write(const log::Record& record) noexcept {
    try {
        std::lock_guard lock(mutex_);
        const auto time = clock_ ? clock_() : record.time;
        time_text_.clear();
        time_cache_.append_time_text(time_text_, time);
        const std::string_view today = time_cache_.date_text(time);
        const std::string_view level = log::level_name(record.level);

        auto append = [&](Output& output, std::string_view line) {
            if (auto error = output.append_line(line, today)) report_failure(record, *error);
        };

        if (record.target != kNotifyTarget) {
            text_.clear();
            text_.push_back('[');
            text_.append(time_text_);
            text_.push_back(' ');
            text_.append(level);
            text_.push_back(' ');
            text_.append(record.target);
            text_.append("] ");
            text_.append(record.message);
            line_.clear();
            base64::append_encoded(line_, text_);
            line_.push_back('\n');
            append(*program_, line_);
        }
        if (record.target == kClientTarget || record.target == kNotifyTarget) {
            line_.clear();
            line_.push_back('[');
            line_.append(time_text_);
            line_.push_back(' ');
            line_.append(level);
            line_.append("] ");
            line_.append(record.message);
            line_.push_back('\n');
            append(record.target == kClientTarget ? *client_ : *notify_, line_);
        }
    } catch (const std::exception& e) {
        report_failure(record, e.what());
    } catch (...) {
        report_failure(record, "unknown failure");
    }
}

Result<void> setup_logging(unsigned level) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(kLogDirectory), error);
    if (error) return fail(Error::message(os_error_text(error.value())));

    const LogLevels levels = log_levels(level);
    auto files = std::make_shared<DailyLogFiles>(levels, std::string(kLogDirectory));
    const log::Level max_level = files->max_level();
    if (!log::install(std::move(files), max_level)) {
        return fail(Error::message(std::string(kLoggerInstalledText)));
    }
    return {};
}

}  // namespace sdk_core
