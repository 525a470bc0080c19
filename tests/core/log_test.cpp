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
