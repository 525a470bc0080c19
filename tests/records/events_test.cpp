/*
 * Checks, from one table, each Event kind's code string, message text, display text and debug
 * text; display text equals message text for every kind listed.
 */
#include "records/events.hpp"

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

TEST(Events, CodesAndMessagesOfEveryKind) {
    struct Case {
        Event event;
        std::string_view code, message, debug;
    };
    // Only Message and UserDefTooLong carry text, and the debug form shows that text quoted. The
    // other kinds have fixed codes and messages.
    const Case cases[] = {
        {Event::logged_in(), "200", "logged in", "LoggedIn"},
        {Event::connected(), "100", "connected", "Connected"},
        {Event::disconnect(), "300", "disconnect", "Disconnect"},
        {Event::manual_disconnect(), "302", "manual disconnect", "ManualDisconnect"},
        {Event::pong_missed(), "301", "pong missed", "PongMissed"},
        {Event::error(), "500", "error", "Error"},
        {Event::message("系統公告"), "201", "系統公告", R"(Message("系統公告"))"},
        {Event::message(""), "201", "", R"(Message(""))"},
        // The whole text as the user gave it (12 characters), not the cut one.
        {Event::user_def_too_long("abcdefghij中文"), "400",
         "[委託單資訊] 自訂欄位長度超過10位元，您的文字[abcdefghij中文]，系統將進行自動截取；請檢視自訂欄位的長度。",
         R"(UserDefTooLong("abcdefghij中文"))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.event.code(), c.code);
        EXPECT_EQ(c.event.message_text(), c.message);
        // For every case the display text must equal the message text.
        EXPECT_EQ(display_text(c.event), c.message);
        EXPECT_EQ(debug_text(c.event), c.debug);
    }
}

}  // namespace
}  // namespace sdk_core::records
