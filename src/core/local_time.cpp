#include "core/local_time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace sdk_core {

namespace {

using std::chrono::system_clock;

struct Split {
    std::tm local{};
    long long nanoseconds = 0;  // 0 .. 999'999'999, the part below the whole second
};

Split split(system_clock::time_point time) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    Split out;
    out.nanoseconds = (since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    if (localtime_r(&whole, &out.local) == nullptr) {
        // Out of the range the C library can convert: show UTC's epoch rather than garbage.
        const std::time_t zero = 0;
        gmtime_r(&zero, &out.local);
    }
    return out;
}

// The nanosecond system clock only reaches years 1678 to 2262; the signed form is kept so the
// text stays well-defined should a wider clock ever be passed in.
void append_year(std::string& out, long long year) {
    if (year >= 0 && year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", year);
    } else {
        fmt::format_to(std::back_inserter(out), "{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
    }
}

}  // namespace

system_clock::time_point system_clock_now() noexcept { return system_clock::now(); }

std::string local_time_text(system_clock::time_point time) {
    const Split parts = split(time);
    const std::tm& t = parts.local;
    std::string out;
    out.reserve(40);
    append_year(out, static_cast<long long>(t.tm_year) + 1900);
    fmt::format_to(std::back_inserter(out), "-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_mon + 1, t.tm_mday,
                   t.tm_hour, t.tm_min, t.tm_sec);
    const long long ns = parts.nanoseconds;
    if (ns % 1'000'000 == 0) {
        if (ns != 0) fmt::format_to(std::back_inserter(out), ".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
        fmt::format_to(std::back_inserter(out), ".{:06}", ns / 1'000);
    } else {
        fmt::format_to(std::back_inserter(out), ".{:09}", ns);
    }
    const long offset = t.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    fmt::format_to(std::back_inserter(out), " {}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                   magnitude / 60 % 60);
    if (magnitude % 60 != 0) fmt::format_to(std::back_inserter(out), ":{:02}", magnitude % 60);
    return out;
}

std::string local_date_text(system_clock::time_point time) {
    const Split parts = split(time);
    const std::tm& t = parts.local;
    std::string out;
    append_year(out, static_cast<long long>(t.tm_year) + 1900);
    fmt::format_to(std::back_inserter(out), "{:02}{:02}", t.tm_mon + 1, t.tm_mday);
    return out;
}

}  // namespace sdk_core
