/*
 * Tests the login reply helpers: building the password-change notice from two optional parts,
 * reading a login reply JSON into an account record or the generic login error, and judging and
 * printing certificate expiry against a time passed in.
 */
#include "sdk/login_reply.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

using namespace std::chrono;
using records::AccountInfo;

TEST(PasswordChangeNotice, JoinsBothPartsWithAFullwidthComma) {
    auto info = [](std::optional<std::string> first, std::optional<std::string> second) {
        AccountInfo i;
        i.personal_id = "A123456789";
        i.notice_first = std::move(first);
        i.notice_second = std::move(second);
        return i;
    };
    // The first part is required; only its absence gives no notice.
    EXPECT_EQ(password_change_notice(info("密碼即將到期", "請變更")), "密碼即將到期，請變更");
    // A missing second part still gives a notice, not nothing.
    EXPECT_EQ(password_change_notice(info("A", std::nullopt)), "A\xEF\xBC\x8C");
    // Empty parts still count as present, so the separator alone comes back.
    EXPECT_EQ(password_change_notice(info("", "")), "，");
    EXPECT_EQ(password_change_notice(info(std::nullopt, "B")), std::nullopt);
}

TEST(LoginReply, ReadsTheReplyOrGivesLoginError) {
    auto good = login_response_or_error(json::parse(
        R"({"TAStatus":{"code":0},"XPSAUTHN":{"ptid":"A1","auec":"x"},"XPPPARTYS":{"XPPPARTYS":[]}})"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->authentication.personal_id, "A1");
    EXPECT_EQ(good->authentication.notice_first, "x");
    // Missing sections, a wrongly typed field, a body that is not an object and a null field all
    // give the same "Login Error" text.
    for (const char* body : {R"({"TAStatus":{"code":0}})", R"({"XPSAUTHN":{"ptid":1}})", R"("text")",
                             R"({"XPSAUTHN":{"ptid":"A1","ausq":null}})"}) {
        SCOPED_TRACE(body);
        auto bad = login_response_or_error(json::parse(body));
        ASSERT_FALSE(bad);
        EXPECT_EQ(display_text(bad.error()), "Login Error");
    }
}

TEST(CertificateExpiry, EndingNowCountsAsExpired) {
    const sys_time<nanoseconds> end = sys_days{2030y / 1 / 1} + 5h + 123456789ns;
    // Expired when now is at or after the end, to the nanosecond.
    EXPECT_TRUE(certificate_expired(end, end));
    EXPECT_TRUE(certificate_expired(end, end + 1ns));
    EXPECT_FALSE(certificate_expired(end, end - 1ns));
}

TEST(CertificateExpiry, DateTextIsWrittenAtPlusEightHours) {
    struct Case {
        sys_time<nanoseconds> end;
        std::string_view text;
    };
    // Each end is shifted by eight hours, which can carry into the next day or year. A fraction
    // prints with as many digits as its unit needs: 3 for milliseconds, 6 for microseconds, 9 for
    // nanoseconds; a whole second prints none.
    const Case cases[] = {
        {sys_days{2030y / 1 / 1}, "2030-01-01 08:00:00 +08:00"},
        {sys_days{2030y / 12 / 31} + 16h + 30min + 500ms, "2031-01-01 00:30:00.500 +08:00"},
        {sys_days{2024y / 2 / 28} + 20h + 1us, "2024-02-29 04:00:00.000001 +08:00"},
        {sys_days{1999y / 5 / 6} + 7h + 8min + 9s + 10ns, "1999-05-06 15:08:09.000000010 +08:00"},
    };
    for (const auto& c : cases) {
        // The cast gives the system_clock::time_point that certificate_expiry_text takes.
        EXPECT_EQ(certificate_expiry_text(time_point_cast<system_clock::duration>(c.end)), c.text);
    }
}

}  // namespace
}  // namespace sdk_core
