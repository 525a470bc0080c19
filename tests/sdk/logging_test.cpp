/*
 * Tests DailyLogFiles, the log sink that splits records by target into day-named files under a log
 * directory, and setup_logging, which installs it as the process-wide logger. Each fixture test
 * runs in its own temporary working directory with a time zone eight hours east of UTC. The sink
 * is driven through an injected clock, so file names and timestamps are fixed. Records for
 * "client" and "notify" go to files of those names in a short format. Every other enabled record,
 * and client's as well but not notify's, goes to program.log with its target, one Base64 line per
 * record; the helpers read the files back and decode them.
 */
#include "sdk/logging.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "support/scoped_time_zone.hpp"

namespace sdk_core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using log::Level;

// Runs each test in a fresh directory of its own, as the working directory.
class InTempDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // mkdtemp replaces the six X characters in place, so pattern holds the created directory's
        // path afterwards; a null return means no directory was made, and the test stops.
        std::string pattern = (fs::temp_directory_path() / "sdk-logging-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // Relative paths such as "./log" and "log" in the tests resolve inside this directory.
        fs::current_path(directory_);
    }
    void TearDown() override {
        // Leaves the directory before removing it, and ignores remove_all errors so that a
        // leftover file cannot fail the test.
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    fs::path previous_;
    fs::path directory_;
    // Every expected timestamp carries +08:00, and each local-day file name depends on this zone
    // staying set for the whole test.
    test_support::ScopedTimeZone zone_{"XST-8"};
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on line feeds and keeps no empty last element. Any text after the final line feed is
// reported as a failure, so every record must end with one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line feed";
    return lines;
}

// The program log's lines, decoded.
std::vector<std::string> decoded_lines(const fs::path& path) {
    std::vector<std::string> lines;
    for (const auto& line : lines_of(read_file(path))) {
        // Each program.log line must decode on its own; a line that fails becomes a marker string,
        // so the comparison shows where.
        auto text = base64::decode(line);
        EXPECT_TRUE(text.has_value()) << line;
        lines.push_back(text.value_or("<not base64>"));
    }
    return lines;
}

// File name -> content, of every file in "log".
std::map<std::string, std::string> log_files() {
    std::map<std::string, std::string> files;
    // The map orders the names, and the tests' at() lookups fail when an expected file is missing,
    // which pins the exact set of files.
    for (const auto& entry : fs::directory_iterator("log")) {
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

// A clock the test sets; called from logging threads only while the test does not move it.
struct TestClock {
    // Shared so that each callable from clock() holds a copy of the pointer and reads the latest
    // assignment on every call.
    std::shared_ptr<system_clock::time_point> now = std::make_shared<system_clock::time_point>();
    WallClock clock() const {
        return [now = now] { return *now; };
    }
};

// 09:15:30.123 on 2 January 2024, eight hours east of UTC.
const system_clock::time_point kMorning = sys_days{2024y / January / 2} + 1h + 15min + 30s + 123ms;

void write(log::Sink& sink, Level level, std::string_view target, std::string_view message) {
    // Stamps the record with the real clock, yet the expected lines show the injected clock's
    // time, so the sink takes line times from its own clock.
    sink.write(log::Record{level, target, message, system_clock::now()});
}

using DailyLogFilesTest = InTempDirectory;

TEST_F(DailyLogFilesTest, RoutesByTargetAndWritesEachFileInItsFormat) {
    fs::create_directory("log");
    TestClock clock;
    *clock.now = kMorning;
    // log_levels(2) enables Debug for ordinary targets, which is why the two Debug and Warn
    // records below reach program.log.
    DailyLogFiles files(log_levels(2), "./log", clock.clock());

    write(files, Level::Info, "client", "[place_order] account=6460-1234567");
    write(files, Level::Info, "notify", "[notify] body={\"ordn\":\"A0001\"}");
    write(files, Level::Debug, "sdk_core::zelvo::ws_connector", "[method call] = {\"_oprn\":\"X\"}{}");
    write(files, Level::Error, "client", "查無資料");
    write(files, Level::Warn, "sdk_core::transport::websocket_connection", "two\nlines");

    const auto files_written = log_files();
    // Three files: client, notify and program. The notify record appears only in its own file and
    // is left out of program.log.
    ASSERT_EQ(files_written.size(), 3u);
    // The per-target files drop the target from the bracket, and the suffix of each file name is
    // the local day of the timestamp.
    EXPECT_EQ(files_written.at("client.log.20240102"),
              "[2024-01-02 09:15:30.123 +08:00 INFO] [place_order] account=6460-1234567\n"
              "[2024-01-02 09:15:30.123 +08:00 ERROR] 查無資料\n");
    EXPECT_EQ(files_written.at("notify.log.20240102"),
              "[2024-01-02 09:15:30.123 +08:00 INFO] [notify] body={\"ordn\":\"A0001\"}\n");
    const std::vector<std::string> program = {
        "[2024-01-02 09:15:30.123 +08:00 INFO client] [place_order] account=6460-1234567",
        "[2024-01-02 09:15:30.123 +08:00 DEBUG sdk_core::zelvo::ws_connector] [method call] = {\"_oprn\":\"X\"}{}",
        "[2024-01-02 09:15:30.123 +08:00 ERROR client] 查無資料",
        "[2024-01-02 09:15:30.123 +08:00 WARN sdk_core::transport::websocket_connection] two\nlines",
    };
    EXPECT_EQ(decoded_lines("log/program.log.20240102"), program);
    // One padded standard-alphabet line per record, nothing else on it.
    EXPECT_EQ(lines_of(files_written.at("program.log.20240102"))[2], base64::encode(program[2]));
}

TEST_F(DailyLogFilesTest, SwitchesToTheNewDaysFilesAtLocalMidnight) {
    fs::create_directory("log");
    TestClock clock;
    // Local midnight is eight hours earlier in UTC, matching the zone the fixture sets.
    const system_clock::time_point midnight = sys_days{2024y / January / 2} - 8h;  // local
    DailyLogFiles files(log_levels(2), "./log", clock.clock());

    *clock.now = midnight - 1ms;
    // One millisecond before midnight still belongs to the earlier day, so these records go to the
    // earlier day's files.
    write(files, Level::Info, "client", "before");
    write(files, Level::Info, "notify", "push before");
    *clock.now = midnight;
    write(files, Level::Info, "client", "after");
    write(files, Level::Info, "notify", "push after");

    const auto written = log_files();
    // Two days times three files: every file switches at the same instant.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written.at("client.log.20240101"), "[2024-01-01 23:59:59.999 +08:00 INFO] before\n");
    // At a whole second the fraction is left out of the timestamp, as the 00:00:00 text shows,
    // while 23:59:59.999 keeps its milliseconds.
    EXPECT_EQ(written.at("client.log.20240102"), "[2024-01-02 00:00:00 +08:00 INFO] after\n");
    EXPECT_EQ(written.at("notify.log.20240101"), "[2024-01-01 23:59:59.999 +08:00 INFO] push before\n");
    EXPECT_EQ(written.at("notify.log.20240102"), "[2024-01-02 00:00:00 +08:00 INFO] push after\n");
    EXPECT_EQ(decoded_lines("log/program.log.20240101"),
              std::vector<std::string>{"[2024-01-01 23:59:59.999 +08:00 INFO client] before"});
    EXPECT_EQ(decoded_lines("log/program.log.20240102"),
              std::vector<std::string>{"[2024-01-02 00:00:00 +08:00 INFO client] after"});
}

TEST_F(DailyLogFilesTest, AppendsToTheDaysExistingFile) {
    fs::create_directory("log");
    // The sink must open files for appending, since the earlier content stays at the start.
    std::ofstream("log/client.log.20240102") << "earlier line\n";
    TestClock clock;
    *clock.now = kMorning;
    DailyLogFiles files(log_levels(2), "./log", clock.clock());
    write(files, Level::Info, "client", "later");
    EXPECT_EQ(read_file("log/client.log.20240102"),
              "earlier line\n[2024-01-02 09:15:30.123 +08:00 INFO] later\n");
}

TEST_F(DailyLogFilesTest, ReportsAnUnwritableRecordOnStandardErrorAndRetriesWithTheNext) {
    // A plain file named log makes every open under log fail, as the error text in the report
    // shows.
    std::ofstream("log") << "a file where the directory should be";
    TestClock clock;
    *clock.now = kMorning;
    DailyLogFiles files(log_levels(2), "./log", clock.clock());

    ::testing::internal::CaptureStderr();
    write(files, Level::Info, "client", "[logout] user manually logout");
    const std::string report = ::testing::internal::GetCapturedStderr();
    // Four lines per failed file: the message, the whole record with level, target and message,
    // and the error.
    const std::string one =
        "Error performing logging.\n"
        "\tattempted to log: [logout] user manually logout\n"
        "\trecord: Record { level: Info, target: \"client\", message: \"[logout] user manually logout\" }\n"
        "\tlogging error: Not a directory (os error 20)\n";
    EXPECT_EQ(report, one + one);  // once for program.log, once for client.log

    // With a real directory in place, the next record is written and nothing is reported, so a
    // failure leaves no lasting state behind.
    fs::remove("log");
    fs::create_directory("log");
    ::testing::internal::CaptureStderr();
    write(files, Level::Info, "client", "next");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Only the new record is in the file; the failed one was not kept for later.
    EXPECT_EQ(read_file("log/client.log.20240102"), "[2024-01-02 09:15:30.123 +08:00 INFO] next\n");
}

TEST_F(DailyLogFilesTest, LinesOfConcurrentThreadsNeverInterleave) {
    fs::create_directory("log");
    TestClock clock;
    *clock.now = kMorning;
    DailyLogFiles files(log_levels(2), "./log", clock.clock());

    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&files, t] {
            // Long lines, so that a torn write would show.
            const std::string message(5000, static_cast<char>('a' + t));
            for (int i = 0; i < kRecords; ++i) write(files, Level::Info, "client", message);
        });
    }
    for (auto& thread : threads) thread.join();

    std::map<std::string, int> seen;
    for (const auto& line : lines_of(read_file("log/client.log.20240102"))) ++seen[line];
    std::map<std::string, int> program_seen;
    for (const auto& line : decoded_lines("log/program.log.20240102")) ++program_seen[line];
    // Exactly eight distinct lines means no line was cut or merged with another, and the counts
    // below then show that none was lost.
    ASSERT_EQ(seen.size(), std::size_t{kThreads});
    ASSERT_EQ(program_seen.size(), std::size_t{kThreads});
    for (int t = 0; t < kThreads; ++t) {
        const std::string message(5000, static_cast<char>('a' + t));
        EXPECT_EQ(seen["[2024-01-02 09:15:30.123 +08:00 INFO] " + message], kRecords);
        EXPECT_EQ(program_seen["[2024-01-02 09:15:30.123 +08:00 INFO client] " + message], kRecords);
    }
}

TEST(LogLevels, FollowTheSetUpLevelWithTheirOwnLevelForTheOverlyVerboseTarget) {
    struct Case {
        unsigned setup;
        Level level;
        std::string_view target;
        bool written;
    };
    // The setup number picks the general level: 0 Info, 1 and 2 Debug, and 3 or more Trace, as 3
    // and 4000000000 show. The target overly-verbose-target and its ::-separated sub-modules get a
    // stricter level: Warn at 0, Info at 1, Debug at 2. A name that only begins with those letters
    // is a different target.
    const Case cases[] = {
        {0, Level::Info, "client", true},
        {0, Level::Debug, "sdk_core::zelvo::ws_connector", false},
        {0, Level::Info, "overly-verbose-target", false},
        {0, Level::Warn, "overly-verbose-target::inner", true},
        {0, Level::Info, "overly-verbose-targets", true},  // another target, not a sub-module
        {1, Level::Debug, "sdk_core::zelvo::ws_connector", true},
        {1, Level::Debug, "overly-verbose-target", false},
        {1, Level::Info, "overly-verbose-target", true},
        {2, Level::Debug, "overly-verbose-target", true},
        {2, Level::Trace, "client", false},
        {3, Level::Trace, "client", true},
        {4000000000u, Level::Trace, "notify", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.setup << " " << log::level_name(c.level) << " " << c.target);
        // Constructed without a clock, since only enabled() is asked and no record is written.
        DailyLogFiles files(log_levels(c.setup), "./log");
        EXPECT_EQ(files.enabled(c.level, c.target), c.written);
    }
    // max_level follows the general level, not the stricter level of the one target.
    EXPECT_EQ(DailyLogFiles(log_levels(0), "./log").max_level(), Level::Info);
    EXPECT_EQ(DailyLogFiles(log_levels(1), "./log").max_level(), Level::Debug);
    EXPECT_EQ(DailyLogFiles(log_levels(3), "./log").max_level(), Level::Trace);
}

using SetupLogging = InTempDirectory;

TEST_F(SetupLogging, FailsWhenTheLogDirectoryCannotBeCreated) {
    std::ofstream("log") << "not a directory";
    // Records the state first, because another test in this binary may already have installed the
    // logger.
    const bool was_installed = log::installed();
    // log is a file, so creating the directory fails, and the error keeps the OS error text.
    auto result = setup_logging(2);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text().find("(os error "), std::string::npos) << result.error().text();
    // A failed setup installs nothing.
    EXPECT_EQ(log::installed(), was_installed);
}

// Installs the process-wide logger: the only test of this binary that may do so.
TEST_F(SetupLogging, InstallsOnceAndWritesThroughTheFacade) {
    // Creates the log directory itself, unlike the fixture tests above.
    ASSERT_TRUE(setup_logging(2).has_value());
    EXPECT_TRUE(fs::is_directory("log"));

    SDK_INFO(kClientTarget, "[get_order_results] account={}", "6460");
    SDK_INFO(kNotifyTarget, "[notify filled] body={}", "{}");
    SDK_DEBUG("sdk_core::zelvo::ws_connector", "[ws response body]{}", "{}{}");
    SDK_TRACE("sdk_core::zelvo::ws_connector", "not at level 2");

    // The second setup fails with the fixed text and keeps the first logger's level, so the trace
    // line below is still not written.
    auto second = setup_logging(3);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), kLoggerInstalledText);
    SDK_TRACE(kClientTarget, "still not at level 2");

    // The date is today's; gather by prefix so that a run across midnight still passes.
    std::string client, notify;
    std::vector<std::string> program;
    for (const auto& [name, text] : log_files()) {
        if (name.starts_with("client.log.")) client += text;
        if (name.starts_with("notify.log.")) notify += text;
        if (name.starts_with("program.log.")) {
            for (auto& line : decoded_lines(fs::path("log") / name)) program.push_back(line);
        }
    }
    auto without_time = [](std::string line) {
        // "[<time> LEVEL..." -> "[LEVEL...": the time is the real clock's.
        const auto level = line.find_first_of("EWIDT", 1);
        return line.substr(0, 1) + line.substr(level);
    };
    ASSERT_EQ(lines_of(client).size(), 1u);
    EXPECT_EQ(without_time(lines_of(client)[0]), "[INFO] [get_order_results] account=6460");
    ASSERT_EQ(lines_of(notify).size(), 1u);
    EXPECT_EQ(without_time(lines_of(notify)[0]), "[INFO] [notify filled] body={}");
    // The notify record stays out of program.log, and neither trace record was written, which
    // leaves two lines.
    ASSERT_EQ(program.size(), 2u);
    EXPECT_EQ(without_time(program[0]), "[INFO client] [get_order_results] account=6460");
    EXPECT_EQ(without_time(program[1]), "[DEBUG sdk_core::zelvo::ws_connector] [ws response body]{}{}");
}

}  // namespace
}  // namespace sdk_core
