/*
 * Tests the local time and date texts under fixed time zones set through
 * test_support::ScopedTimeZone, using POSIX zone strings in which a negative offset lies east of
 * UTC. local_time_text writes the date, the time, a fraction only when needed and the offset;
 * local_date_text writes the local date as eight digits. The last test runs one LocalTimeCache
 * through a sequence of times and checks each result against the uncached functions, so the cache
 * must never carry an offset or a date over from an earlier second.
 */
#include "core/local_time.hpp"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.hpp"

namespace sdk_core {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2024-01-02 01:15:30 UTC, which is 09:15:30 eight hours east.
const system_clock::time_point kMorning = sys_days{2024y / January / 2} + 1h + 15min + 30s;

TEST(LocalTimeText, WritesTheFractionOnlyWithTheDigitsItNeeds) {
    test_support::ScopedTimeZone zone("XST-8");
    struct Case {
        nanoseconds past_second;
        std::string_view text;
    };
    // The fraction takes the smallest group of three digits that holds every nonzero digit: 100ms
    // keeps its trailing zeros as .100, 123456700ns needs nine digits, and a whole second writes
    // none.
    const Case cases[] = {
        {0ns, "2024-01-02 09:15:30 +08:00"},
        {123ms, "2024-01-02 09:15:30.123 +08:00"},
        {100ms, "2024-01-02 09:15:30.100 +08:00"},
        {123456us, "2024-01-02 09:15:30.123456 +08:00"},
        {123456700ns, "2024-01-02 09:15:30.123456700 +08:00"},
        {1ns, "2024-01-02 09:15:30.000000001 +08:00"},
        {1us, "2024-01-02 09:15:30.000001 +08:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(local_time_text(kMorning + c.past_second), c.text);
    }
}

TEST(LocalTimeText, WritesTheOffsetWithItsSignAndSecondsOnlyWhenPresent) {
    struct Case {
        const char* zone;
        std::string_view text;
    };
    // YST+3:30 is three and a half hours west, so 01:15:30 UTC becomes 21:45:30 the day before.
    // Offset seconds are written only when nonzero, as in +08:06:07, which moves the clock to
    // 09:21:37.
    const Case cases[] = {
        {"UTC0", "2024-01-02 01:15:30 +00:00"},
        {"YST+3:30", "2024-01-01 21:45:30 -03:30"},
        {"ZST-8:06:07", "2024-01-02 09:21:37 +08:06:07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Made inside the loop so each case converts under its own zone.
        test_support::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(local_time_text(kMorning), c.text);
    }
}

TEST(LocalDateText, ChangesAtLocalMidnightNotUtcMidnight) {
    test_support::ScopedTimeZone zone("XST-8");
    // Midnight of 2 January at +08:00 is 16:00 UTC on 1 January. Both instants checked here fall
    // on 1 January in UTC, so the change of date follows the local clock.
    const system_clock::time_point local_midnight = sys_days{2024y / January / 2} - 8h;
    EXPECT_EQ(local_date_text(local_midnight - 1ns), "20240101");
    EXPECT_EQ(local_date_text(local_midnight), "20240102");
    EXPECT_EQ(local_time_text(local_midnight - 1ns), "2024-01-01 23:59:59.999999999 +08:00");
}

// One cache reused across both daylight-saving changes and a midnight writes what a fresh
// conversion of each time writes: a cached second never lends its offset or date to another.
TEST(LocalTimeCache, WritesWhatAFreshConversionWritesAcrossOffsetChangesAndMidnight) {
    // Eight hours east, nine in summer: from the second Sunday of March 02:00 to the first
    // Sunday of November 02:00.
    test_support::ScopedTimeZone zone("XST-8XDT-9,M3.2.0/2,M11.1.0/2");
    // 18:00 UTC on 9 March is 02:00 on 10 March at +08:00, the moment the clock skips to 03:00
    // +09:00.
    const system_clock::time_point spring = sys_days{2024y / March / 9} + 18h;    // 02:00 +08:00
    // 17:00 UTC on 2 November is 02:00 at +09:00, when the clock falls back to 01:00 +08:00.
    const system_clock::time_point autumn = sys_days{2024y / November / 2} + 17h;  // 02:00 +09:00
    // 16:00 UTC on 3 November is local midnight at +08:00, after the autumn change.
    const system_clock::time_point midnight = sys_days{2024y / November / 3} + 16h;
    struct Case {
        system_clock::time_point time;
        std::string_view text;
        std::string_view date;
    };
    // The order matters. Two times within one second come first, then each offset change, then a
    // return to an earlier second, which must not reuse what the cache last held.
    const Case cases[] = {
        {spring - 500ms, "2024-03-10 01:59:59.500 +08:00", "20240310"},
        {spring - 1ns, "2024-03-10 01:59:59.999999999 +08:00", "20240310"},  // the same second
        {spring, "2024-03-10 03:00:00 +09:00", "20240310"},
        {autumn - 1ms, "2024-11-03 01:59:59.999 +09:00", "20241103"},
        {autumn, "2024-11-03 01:00:00 +08:00", "20241103"},
        {midnight - 1us, "2024-11-03 23:59:59.999999 +08:00", "20241103"},
        {midnight, "2024-11-04 00:00:00 +08:00", "20241104"},
        {spring - 1ns, "2024-03-10 01:59:59.999999999 +08:00", "20240310"},  // back in time
    };
    LocalTimeCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The prefix checks that append_time_text adds to the text instead of replacing it.
        std::string text = "before ";
        cache.append_time_text(text, c.time);
        EXPECT_EQ(text, "before " + std::string(c.text));
        EXPECT_EQ(cache.date_text(c.time), c.date);
        EXPECT_EQ(local_time_text(c.time), c.text);
        EXPECT_EQ(local_date_text(c.time), c.date);
    }
}

}  // namespace
}  // namespace sdk_core
