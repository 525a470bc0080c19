/*
 * Tests the reply readers directly on hand-built JSON bodies, without a simulator.
 * read_order_reply reads the single "XBFTXORD" order; the three batch readers (orders, detail and
 * list) are run on the same bodies, which combine rows, statuses of several shapes, or neither.
 * outcome() turns each result into one string, so the case table records how each reader ranks
 * present rows, a failing status's cause and absent rows.
 */
#include "sdk/order_replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sdk_core {
namespace {

// An order row that all three of its readers decode. It lacks "_oxtp", which the list reader
// requires.
constexpr std::string_view kOrder =
    R"({"domn":1,"date":"20240102","lino":0,"sess":0,"txse":"00000001","comp":6460,"sett":"1234567","comm":"A0001"})";

json parse(std::string_view text) { return json::parse(text); }

// A status with code 1 whose cause member, if any, is spliced in before "erro". Passing "" gives a
// failing status with no cause at all.
std::string failing_status(std::string_view cause_member) {
    return std::string(R"("TAStatus":{"date":"20240102","time":"090000000","code":1,"count":0)") +
           std::string(cause_member) + R"(,"erro":"1"})";
}

// The text an outcome shows: the error's display text, or "ok <n>" with the number of rows.
template <class T>
std::string outcome(const Result<std::vector<T>>& r) {
    return r ? "ok " + std::to_string(r->size()) : r.error().text();
}

TEST(ReadOrderReply, ReadsTheOrderOrNamesWhatIsWrong) {
    auto ok = read_order_reply(parse(std::string(R"({"XBFTXORD":)") + std::string(kOrder) + "}"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->order_no, "A0001");
    EXPECT_EQ(ok->branch_no, "6460");

    // A body without "XBFTXORD" gives "查無資料" even when a status is present. A null or incomplete
    // order gives the parse failure wrapped around the decoder's reason.
    EXPECT_EQ(read_order_reply(parse(R"({"TAStatus":{}})")).error().text(), "查無資料");
    EXPECT_EQ(read_order_reply(parse(R"({"XBFTXORD":null})")).error().text(),
              "回傳格式解析失敗, 原因 invalid type: null, expected struct OrderResultHidden 請洽所屬營業員");
    EXPECT_EQ(read_order_reply(parse(R"({"XBFTXORD":{"domn":1}})")).error().text(),
              "回傳格式解析失敗, 原因 missing field `date` 請洽所屬營業員");
}

TEST(ReadBatchReplies, RowsWinOverTheStatusAndARefusalWinsOverAbsentRows) {
    const std::string rows = std::string(R"("XBFTXORDS":{"XBFTXORDS":[)") + std::string(kOrder) + "]}";
    const std::string batch_rows =
        R"("XBFTXORDS":{"XBFTXORDS":[{"_oxtp":10,"date":"20240102","comp":6460,"sett":"1","txse":"B1"}]})";
    const std::string refused = failing_status(R"(,"cause":"系統忙碌")");
    const std::string refused_without_cause = failing_status("");
    const std::string passing = R"("TAStatus":{"date":"20240102","time":"090000000","code":0,"count":0,"erro":"0"})";
    const std::string unreadable_status = R"("TAStatus":{"code":"1"})";
    const std::string not_rows = R"("XBFTXORDS":{"XBFTXORDS":{}})";
    struct Case {
        const char* name;
        std::string body;
        std::string orders, detail, list;  // outcome of the three readers
    };
    const std::string empty = "查無資料";
    const std::string not_a_sequence = "回傳格式解析失敗, 原因 invalid type: map, expected a sequence 請洽所屬營業員";
    // Present rows are read whatever the status says. Absent rows with a failing status give its
    // cause for all three readers, and an empty text when there is no cause. Otherwise, absent
    // rows give "查無資料" for orders but an empty success for detail and list. Rows that are not an
    // array fail all three readers.
    const Case cases[] = {
        {"rows with a failing status are read", "{" + rows + "," + refused + "}", "ok 1", "ok 1",
         "回傳格式解析失敗, 原因 missing field `_oxtp` 請洽所屬營業員"},
        {"absent rows, failing status", "{" + refused + "}", "系統忙碌", "系統忙碌", "系統忙碌"},
        {"absent rows, failing status without cause", "{" + refused_without_cause + "}", "", "", ""},
        {"absent rows, passing status", "{" + passing + "}", empty, "ok 0", "ok 0"},
        {"absent rows, no status", "{}", empty, "ok 0", "ok 0"},
        {"absent rows, unreadable status", "{" + unreadable_status + "}", empty, "ok 0", "ok 0"},
        {"rows that are no array", "{" + not_rows + "," + refused + "}", not_a_sequence, not_a_sequence,
         not_a_sequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json body = parse(c.body);
        EXPECT_EQ(outcome(read_batch_orders_reply(body)), c.orders);
        EXPECT_EQ(outcome(read_batch_detail_reply(body)), c.detail);
        EXPECT_EQ(outcome(read_batch_list_reply(body)), c.list);
    }
    // The list reader reads rows of its own shape despite the failing status, so the table's list
    // error comes from kOrder, not from the status.
    EXPECT_EQ(outcome(read_batch_list_reply(parse("{" + batch_rows + "," + refused + "}"))), "ok 1");
}

}  // namespace
}  // namespace sdk_core
