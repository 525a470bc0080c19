// login_reply.cpp
#include "sdk/login_reply.hpp"

#include <fmt/format.h>

#include "records/decode.hpp"

namespace sdk_core {

namespace {

constexpr std::string_view kNoticeSeparator = "\xEF\xBC\x8C";  // U+FF0C FULLWIDTH COMMA
constexpr auto kExpiryOffset = std::chrono::seconds(28'800);   // +08:00

}  // namespace

Result<records::AccountResponse, records::SdkError> login_response_or_error(const json& body) {
    auto reply = records::decode<records::AccountResponse>(body);
    // Every decoding failure becomes the same login error; the decoder's own error is discarded.
    if (!reply) return fail(records::SdkError::login());
    return std::move(*reply);
}

std::optional<std::string> password_change_notice(const records::AccountInfo& info) {
    if (!info.notice_first) return std::nullopt;
    // With notice_first "A" and no notice_second the result is "A" and the separator, nothing
    // after it.
    std::string text = *info.notice_first;
    text += kNoticeSeparator;
    if (info.notice_second) text += *info.notice_second;
    return text;
}

bool certificate_expired(std::chrono::system_clock::time_point not_after,
                         std::chrono::system_clock::time_point now) noexcept {
    // A validity end equal to now already counts as expired.
    return not_after <= now;
}

std::string certificate_expiry_text(std::chrono::system_clock::time_point not_after) {
    using namespace std::chrono;
    // The offset is added before the instant is split, so 16:30:00 UTC prints as 00:30:00 of the
    // following day.
    const auto shifted = time_point_cast<nanoseconds>(not_after) + kExpiryOffset;
    // floor rounds toward the earlier day, so instants before the epoch still get their own date.
    const auto day = floor<days>(shifted);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> time{shifted - day};
    std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   time.hours().count(), time.minutes().count(), time.seconds().count());
    const auto fraction = time.subseconds().count();
    if (fraction != 0) {
        // 250,000,000 ns prints ".250", 120,000 ns prints ".000120", and 1,500 ns needs all nine
        // digits, ".000001500".
        if (fraction % 1'000'000 == 0) {
            text += fmt::format(".{:03}", fraction / 1'000'000);
        } else if (fraction % 1'000 == 0) {
            text += fmt::format(".{:06}", fraction / 1'000);
        } else {
            text += fmt::format(".{:09}", fraction);
        }
    }
    return text + " +08:00";
}

}  // namespace sdk_core
