/*
 * Checks the JSON each query request body writes through serialize_request, and the one-line text
 * form of some of them. Each body is built by its make, today or from_batch_result factory,
 * serialized into a JSON object and dumped, so the expected strings list keys in sorted order.
 * Factories that read the clock get the fixed kNow. A scoped time zone eight hours east of UTC
 * makes "today" come out as 20240103 rather than the UTC date.
 */
#include "gateway/requests/query_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "records/text_form.hpp"
#include "support/scoped_time_zone.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;

// 2024-01-02 23:30 UTC: already 2024-01-03 eight hours east of UTC, where the tests run.
const auto kNow = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + 23h + 30min;

// Serializes a body into a fresh object and dumps it compactly. A failed serialize_request is a
// non-fatal test failure, so the table can still be built from whatever text results.
template <class Body>
std::string written(const Body& body) {
    json::object_t params;
    EXPECT_TRUE(serialize_request(body, params));
    return json(params).dump();
}

// One table row: the label shown by SCOPED_TRACE, the text already written when the table was
// built, and the text it must equal.
struct QueryCase {
    std::string_view name;
    std::string body;
    std::string_view expected;
};

TEST(QueryBodies, WriteTheirKeysWithFixedValuesAndGivenDates) {
    // The zone must be set before the table is built, because the rows call written() on factories
    // that turn kNow into a local date while the array is initialized.
    test_support::ScopedTimeZone zone("XST-8");
    // Feeds the batch order detail row: date is written unchanged and batch_seq_no lands under
    // txse.
    records::BatchResult batch;
    batch.date = "20231229";
    batch.batch_seq_no = "S0042";
    // A missing second date in RealizedProfit and DealtHistoryRequest falls back to kNow's local
    // date, 20240103. Given dates are written as passed, even non-date text such as "x".
    // OrderHistoryRequest writes _verb and _zero as numbers, while most other fixed values are
    // text. RecoverEvent writes an empty object.
    const QueryCase cases[] = {
        {"inventory", written(methods::Inventory::make()), R"({"lino":"0","sess":"0","txcp":"IK1SBB"})"},
        {"bank balance", written(methods::BankRemain::make()), R"({"asac":"0","txcp":"-"})"},
        {"unrealized", written(UnrealizedProfit::make()), R"({"_oxtp":"301","asac":"0"})"},
        {"realized, date under agld, second date under date",
         written(RealizedProfit::make("20240101", "20240102", kNow)),
         R"({"_oxtp":"301","agld":"20240101","asac":"0","date":"20240102","peri":"9"})"},
        {"realized without second date: today", written(RealizedProfit::make("20240101", std::nullopt, kNow)),
         R"({"_oxtp":"301","agld":"20240101","asac":"0","date":"20240103","peri":"9"})"},
        {"maintenance", written(MaintenanceNew::make("9876543")),
         R"({"asac":"0","mode":"0","ptid":"9876543","txcp":"1001"})"},
        {"margin quota", written(MarginLoanQuota::make("2330")),
         R"({"_mref":"2","lino":"0","mark":"TAIEX","symb":"2330"})"},
        {"order results of today", written(OrderResultRequest::today(kNow)), R"({"_zero":0,"date":"20240103"})"},
        {"order history, one date", written(OrderHistoryRequest::make("20240101", std::nullopt)),
         R"({"_verb":1,"_zero":0,"date":"20240101"})"},
        {"order history, two dates", written(OrderHistoryRequest::make("20240101", "20240102")),
         R"({"_verb":1,"_zero":0,"date":"20240101","date1":"20240102"})"},
        {"fill history without dates: today", written(DealtHistoryRequest::make(std::nullopt, std::nullopt, kNow)),
         R"({"_zero":0,"date":"20240103"})"},
        {"fill history, two dates", written(DealtHistoryRequest::make("2024/01/01", "x", kNow)),
         R"({"_zero":0,"date":"2024/01/01","date1":"x"})"},
        {"batch order list", written(BatchOrderListRequest::today(kNow)), R"({"_oxtp":"120","date":"20240103"})"},
        {"batch order detail", written(BatchOrderDetailRequest::from_batch_result(batch)),
         R"({"_oxtp":"100","date":"20231229","txse":"S0042"})"},
        {"event recovery", written(RecoverEvent{}), "{}"},
    };
    // Each row is compared under its own trace, so a mismatch names the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.body, c.expected);
    }
    // The settlement query's period argument is written unchanged under peri, beside its fixed
    // _oxtp and asac.
    EXPECT_EQ(written(records::QuerySettlementsRequest::make("0d")), R"({"_oxtp":"300","asac":"0","peri":"0d"})");
}

TEST(QueryBodies, OrderResultQueryWritesItsOptionalKeysWhenSet) {
    // With every optional set, each one is written under its key: symbol goes under symb, and verb
    // is written as the text "1", unlike OrderHistoryRequest's numeric _verb.
    OrderResultRequest request;
    request.date = "20240102";
    request.date1 = "20240103";
    request.txse = "00011";
    request.symbol = "2330";
    request.verb = "1";
    EXPECT_EQ(written(request),
              R"({"_verb":"1","_zero":0,"date":"20240102","date1":"20240103","symb":"2330","txse":"00011"})");
}

// Text forms name each field, print unset optionals as None and set ones as Some(...), and use a
// field order unlike the JSON's sorted keys. RecoverEvent prints its bare name.
// BatchOrderListRequest prints oxtp as a name where its JSON holds "120".
TEST(QueryBodies, TextFormsNameTheFieldsAndWrapPresentOptionals) {
    // Same zone as above, so today(kNow) gives 20240103.
    test_support::ScopedTimeZone zone("XST-8");
    EXPECT_EQ(records::to_single_line(OrderResultRequest::today(kNow)),
              R"(OrderResultRequest { date: "20240103", date1: None, txse: None, symbol: None, verb: None, _zero: 0 })");
    EXPECT_EQ(records::to_single_line(OrderHistoryRequest::make("20240101", "20240102")),
              R"(OrderHistoryRequest { date: "20240101", date1: Some("20240102"), verb: 1, _zero: 0 })");
    EXPECT_EQ(records::to_single_line(MarginLoanQuota::make("2330")),
              R"(MarginLoanQuota { lino: "0", symb: "2330", mark: "TAIEX", _mref: "2" })");
    EXPECT_EQ(records::to_single_line(methods::Inventory::make()),
              R"(Inventory { lino: "0", sess: "0", txcp: "IK1SBB" })");
    EXPECT_EQ(records::to_single_line(BatchOrderListRequest::today(kNow)),
              R"(BatchOrderListRequest { oxtp: BatchOrderList, date: "20240103" })");
    EXPECT_EQ(records::to_single_line(RecoverEvent{}), "RecoverEvent");
}

}  // namespace
}  // namespace sdk_core::gateway
