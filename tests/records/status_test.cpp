/*
 * Tests decode<TAStatus> and decode<Calendar>. A status decodes from its object form or its
 * six-element array form, and is_error() is judged from code and erro. Refusals name the first
 * problem found. The Calendar test covers the optional c15 unit in its absent, null, object and
 * list shapes.
 */
#include "records/status.hpp"

#include <gtest/gtest.h>

#include "records/calendar.hpp"
#include "records/decode.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kStatus = R"({"date":"20240102","time":"101010","code":0,"count":0)";

// extra must start with a comma, because it is spliced in before the closing brace of kStatus.
DecodeResult<TAStatus> status_with(std::string_view extra) {
    return decode<TAStatus>(json::parse(std::string(kStatus) + std::string(extra) + "}"));
}

TEST(TAStatus, DecodesWithoutCauseAndErro) {
    auto status = status_with("");
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(status->date, "20240102");
    EXPECT_FALSE(status->cause.has_value());
    EXPECT_FALSE(status->erro.has_value());
    EXPECT_FALSE(status->is_error());
    // Explicit nulls for cause and erro read the same as absent keys.
    status = status_with(R"(,"cause":null,"erro":null)");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->cause.has_value());
    EXPECT_FALSE(status->is_error());
}

TEST(TAStatus, IsErrorUnlessCodeZeroAndErroAbsentOrExactlyZero) {
    struct Case { std::string_view extra; std::int64_t code; bool error; };
    // is_error() is false only when code is 0 and erro is absent or exactly "0". Padded, doubled
    // or look-alike text counts as an error, and cause plays no part.
    const Case cases[] = {
        {R"(,"erro":"0")", 0, false}, {R"(,"erro":"1")", 0, true}, {R"(,"erro":"")", 0, true},
        {R"(,"erro":"00")", 0, true}, {R"(,"erro":" 0")", 0, true}, {R"(,"erro":"O")", 0, true},
        {R"(,"erro":"0")", 5, true},  {"", -1, true},                {R"(,"cause":"x")", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        auto status = status_with(c.extra);
        ASSERT_TRUE(status);
        // code is overwritten after decoding, so one reply text serves every code.
        status->code = c.code;
        EXPECT_EQ(status->is_error(), c.error);
    }
}

TEST(TAStatus, RefusesWhatIsNotAStatus) {
    struct Case { std::string_view input, error; };
    const Case cases[] = {
        {R"({"date":"d","time":"t","code":"0","count":0})", R"(invalid type: string "0", expected i64)"},
        {R"({"date":"d","time":"t","code":0})", "missing field `count`"},
        {R"(["d","t",0,0,null])", "invalid length 5, expected struct TAStatus with 6 elements"},
        {"[1,2]", "invalid type: integer `1`, expected a string"},  // elements before the length
        {R"(["d","t",1])", "invalid length 3, expected struct TAStatus with 6 elements"},
    };
    for (const auto& c : cases) {
        auto status = decode<TAStatus>(json::parse(c.input));
        ASSERT_FALSE(status) << c.input;
        EXPECT_EQ(status.error().text, c.error);
    }
    // The array form needs all six elements in order, cause and erro included even when they are
    // null.
    auto array = decode<TAStatus>(json::parse(R"(["d","t",0,0,null,null])"));
    ASSERT_TRUE(array) << array.error().text;
    EXPECT_FALSE(array->is_error());
}

constexpr std::string_view kUnit = R"({"tmno":1,"stts":2,"sust":3,"next":"n","prev":"p","start":"s","finish":"f","x":0})";

TEST(Calendar, DecodesWithAndWithoutItsUnit) {
    // Unknown keys such as extra are ignored, as is the "x" key in kUnit.
    std::string head = R"({"domn":1,"sbdm":0,"lino":0,"mark":"M","sess":0,"extra":true)";
    auto calendar = decode<Calendar>(json::parse(head + "}"));
    ASSERT_TRUE(calendar) << calendar.error().text;
    EXPECT_FALSE(calendar->c15.has_value());
    calendar = decode<Calendar>(json::parse(head + R"(,"c15":null})"));
    ASSERT_TRUE(calendar) << calendar.error().text;
    EXPECT_FALSE(calendar->c15.has_value());
    calendar = decode<Calendar>(json::parse(head + R"(,"c15":)" + std::string(kUnit) + "}"));
    ASSERT_TRUE(calendar) << calendar.error().text;
    ASSERT_TRUE(calendar->c15.has_value());
    EXPECT_EQ(calendar->c15->finish, "f");

    // A list in c15 is not accepted as a single unit; decoding fails on the list's first element,
    // an object.
    auto listed = decode<Calendar>(json::parse(head + R"(,"c15":[)" + std::string(kUnit) + "]}"));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().text, "invalid type: map, expected i32");  // the unit read as the array form
    // finish has no default, so a unit without it is refused.
    auto unit = decode<CalendarUnit>(json::parse(R"({"tmno":1,"stts":2,"sust":3,"next":"n","prev":"p","start":"s"})"));
    ASSERT_FALSE(unit);
    EXPECT_EQ(unit.error().text, "missing field `finish`");
}

}  // namespace
}  // namespace sdk_core::records
