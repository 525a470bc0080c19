// local_time.hpp
//
// Local wall-clock texts: the log line time ("2024-01-02 09:15:30.123 +08:00") and the
// "%Y%m%d" date that names daily files. Both use the process's local time zone (TZ).
//
// WallClock is the source of "now" for code that must be testable across a date change:
// production code takes system_clock_now, tests pass a clock of their own.
//
// Thread safety: pure functions apart from reading the time zone; callers that change TZ
// (tests) call tzset() before using them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace sdk_core {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The real clock: std::chrono::system_clock::now().
std::chrono::system_clock::time_point system_clock_now() noexcept;

// "YYYY-MM-DD hh:mm:ss[.fff|.ffffff|.fffffffff] ±hh:mm[:ss]" in local time: the fraction only
// when the sub-second part is not zero, with 3 digits for whole milliseconds, 6 for whole
// microseconds, else 9; the offset's seconds only when it has them. A year outside 0..9999 is
// written with its sign and at least four digits.
std::string local_time_text(std::chrono::system_clock::time_point time);

// The local date as "%Y%m%d", such as "20240102".
std::string local_date_text(std::chrono::system_clock::time_point time);

// The two texts above for a run of times, converted to local time once per whole second: the
// daily log files format many records of the same second. A time zone change (tzset) shows from the
// next second that is not cached. Not thread-safe: one per thread or under a lock.
class LocalTimeCache {
public:
    // Appends local_time_text(time) to out.
    void append_time_text(std::string& out, std::chrono::system_clock::time_point time);
    // local_date_text(time); valid until the next call.
    std::string_view date_text(std::chrono::system_clock::time_point time);

private:
    // Converts the whole second when it is not the cached one; the nanoseconds below it.
    long long load(std::chrono::system_clock::time_point time);

    bool valid_ = false;
    long long second_ = 0;
    std::string seconds_text_;  // "2024-01-02 09:15:30"
    std::string offset_text_;   // " +08:00"
    std::string date_;          // "20240102"
};

}  // namespace sdk_core
