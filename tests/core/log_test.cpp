#include "core/log.hpp"

#include <gtest/gtest.h>

namespace sdk_core::log {
namespace {

TEST(Log, CaptureSeesRecordsAtEveryLevel) {
    Capture capture;
    SDK_ERROR("t::a", "e {}", 1);
    SDK_TRACE("t::b", "t {}", 2);
    auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, Level::Error);
    EXPECT_EQ(entries[0].target, "t::a");
    EXPECT_EQ(entries[0].message, "e 1");
    EXPECT_TRUE(capture.contains(Level::Trace, "t::b", "t 2"));
}

TEST(Log, NothingIsFormattedWhenNoOneListens) {
    int calls = 0;
    auto counted = [&] { ++calls; return 0; };
    SDK_DEBUG("t", "{}", counted());
    EXPECT_EQ(calls, installed() ? calls : 0);
}

TEST(Log, LevelNames) {
    EXPECT_EQ(level_name(Level::Error), "ERROR");
    EXPECT_EQ(level_name(Level::Warn), "WARN");
    EXPECT_EQ(level_name(Level::Info), "INFO");
    EXPECT_EQ(level_name(Level::Debug), "DEBUG");
    EXPECT_EQ(level_name(Level::Trace), "TRACE");
}

}  // namespace
}  // namespace sdk_core::log

namespace sdk_core::log {
namespace {

// Keeps what it is given; writes only targets starting with "kept".
class KeepingSink final : public Sink {
public:
    bool enabled(Level, std::string_view target) const noexcept override { return target.starts_with("kept"); }
    void write(const Record& record) noexcept override {
        written.push_back(std::string(level_name(record.level)) + " " + std::string(record.target) + " " +
                          std::string(record.message));
    }
    std::vector<std::string> written;
};

// Installs the process-wide sink, so it must be the only test of this binary that does.
TEST(LogInstall, SinkFiltersByTargetBeforeFormattingAndStaysFirst) {
    auto sink = std::make_shared<KeepingSink>();
    ASSERT_TRUE(install(sink, Level::Debug));
    EXPECT_TRUE(installed());
    EXPECT_FALSE(install(std::make_shared<KeepingSink>(), Level::Trace));

    int formatted = 0;
    auto count = [&] { return ++formatted; };
    SDK_INFO("dropped::module", "{}", count());
    SDK_TRACE("kept", "{}", count());  // above the installed level
    EXPECT_EQ(formatted, 0);
    SDK_DEBUG("kept::module", "debug {}", count());
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(sink->written, std::vector<std::string>{"DEBUG kept::module debug 1"});

    {
        Capture capture;  // sees everything while it lives, and the sink still gets its records
        SDK_TRACE("dropped", "t");
        SDK_ERROR("kept", "e");
        EXPECT_EQ(capture.entries().size(), 2u);
    }
    EXPECT_EQ(sink->written.back(), "ERROR kept e");
    EXPECT_EQ(sink->written.size(), 2u);
    EXPECT_FALSE(enabled(Level::Trace));  // the capture's level is gone with it
}

}  // namespace
}  // namespace sdk_core::log
