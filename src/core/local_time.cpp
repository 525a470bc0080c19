/*
 * Formats local wall-clock texts from a system_clock time point. LocalTimeCache::load splits the
 * time into whole seconds and nanoseconds, and only when the second differs from the cached one
 * converts it with localtime_r and rebuilds the seconds, offset and date texts. append_time_text
 * and date_text then build their results from those cached strings. local_time_text and
 * local_date_text use a fresh cache, so each call converts once.
 */
#include "core/local_time.hpp"

#include <ctime>

#include <fmt/format.h>

namespace sdk_core {

namespace {

using std::chrono::system_clock;

// The nanosecond system clock only reaches years 1678 to 2262; the signed form is kept so the
// text stays well-defined should a wider clock ever be passed in.
void append_year(std::string& out, long long year) {
    if (year >= 0 && year <= 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", year);
    } else {
        // A negative year gets '-' and its magnitude padded to four digits, so -5 gives "-0005";
        // above 9999 gets '+', so 12345 gives "+12345".
        fmt::format_to(std::back_inserter(out), "{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
    }
}

// value with exactly `digits` decimal digits (value < 10^digits).
void append_digits(std::string& out, long long value, int digits) {
    // Nine bytes hold the widest fraction, so digits must be at most 9.
    char text[9];
    // Fills from the right, so value 45 with 3 digits gives "045".
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

}  // namespace

system_clock::time_point system_clock_now() noexcept { return system_clock::now(); }

long long LocalTimeCache::load(system_clock::time_point time) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    // Floor rather than truncation keeps the nanoseconds in 0..999'999'999 before the epoch: half
    // a second before it gives second -1 and 500'000'000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const long long nanoseconds = (since_epoch - seconds).count();  // 0 .. 999'999'999
    if (valid_ && seconds.count() == second_) return nanoseconds;

    std::tm t{};
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    if (localtime_r(&whole, &t) == nullptr) {
        // Out of the range the C library can convert: show UTC's epoch rather than garbage.
        const std::time_t zero = 0;
        gmtime_r(&zero, &t);
    }
    seconds_text_.clear();
    append_year(seconds_text_, static_cast<long long>(t.tm_year) + 1900);
    fmt::format_to(std::back_inserter(seconds_text_), "-{:02}-{:02} {:02}:{:02}:{:02}", t.tm_mon + 1, t.tm_mday,
                   t.tm_hour, t.tm_min, t.tm_sec);
    const long offset = t.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;
    // An offset of 19800 s gives " +05:30".
    offset_text_ = fmt::format(" {}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    if (magnitude % 60 != 0) fmt::format_to(std::back_inserter(offset_text_), ":{:02}", magnitude % 60);
    date_.clear();
    append_year(date_, static_cast<long long>(t.tm_year) + 1900);
    fmt::format_to(std::back_inserter(date_), "{:02}{:02}", t.tm_mon + 1, t.tm_mday);
    // The second is recorded only after all three texts are rebuilt, so a throw while formatting
    // leaves the cache unmatched.
    second_ = seconds.count();
    valid_ = true;
    return nanoseconds;
}

void LocalTimeCache::append_time_text(std::string& out, system_clock::time_point time) {
    const long long ns = load(time);
    out.append(seconds_text_);
    // 123'000'000 ns gives ".123", 123'456'000 gives ".123456", and zero gives no fraction.
    if (ns % 1'000'000 == 0) {
        if (ns != 0) {
            out.push_back('.');
            append_digits(out, ns / 1'000'000, 3);
        }
    } else if (ns % 1'000 == 0) {
        out.push_back('.');
        append_digits(out, ns / 1'000, 6);
    } else {
        out.push_back('.');
        append_digits(out, ns, 9);
    }
    out.append(offset_text_);
}

std::string_view LocalTimeCache::date_text(system_clock::time_point time) {
    load(time);
    return date_;
}

std::string local_time_text(system_clock::time_point time) {
    LocalTimeCache cache;
    std::string out;
    out.reserve(40);
    cache.append_time_text(out, time);
    return out;
}

std::string local_date_text(system_clock::time_point time) {
    LocalTimeCache cache;
    return std::string(cache.date_text(time));
}

}  // namespace sdk_core
