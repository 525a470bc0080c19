/*
 * Checks that each gateway request leaves the method call with the function code, service code,
 * signing flag and exact compact parameter object its case lists, and then sends every case
 * through the shared simulator. call_cases builds one CallCase per request type. Each case wraps
 * its request in an AnyRequest whose two closures share one copy, so the same list drives both the
 * offline writing test and the simulator test. The first test also compares the cases' request
 * types with the types for_each_request visits, so a request type added without a case fails it.
 * Signed calls are checked against the certificate and then have their signature replaced by a
 * placeholder, which keeps the expected texts fixed.
 */
#include "gateway/requests/calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "gateway/cert.hpp"
#include "gateway/signing.hpp"
#include "gateway/sim_pki.hpp"
#include "gateway/sim_process.hpp"
#include "support/scoped_time_zone.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;
using records::BSAction;
using records::MarketType;
using records::OrderType;
using records::PriceType;
using records::TimeInForce;

// 2024-01-02 23:30 UTC, 2024-01-03 where the tests run (eight hours east of UTC).
const auto kNow = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + 23h + 30min;
// Takes the place of the "_sign" value in written parameter objects once write_call has matched it
// against cert.sign, so the expected texts do not depend on signature bytes.
constexpr std::string_view kSignaturePlaceholder = "<signature>";

// The account that every command carries; the expected texts show its first two fields written as
// "comp":"6460" and "sett":"1234567".
records::Account account() { return {"6460", "1234567", "stock", "王小明"}; }

// Common fields shared by the commands: the certificate-login clerk, which the expected texts show
// as "clerk":"32800", plus an optional async flag and function type. With no arguments, both
// optional fields stay unset. The place-order case passes kAsyncRequest, which shows up as
// "_asyn":2, and the modify cases pass their function type.
StockCommon defaults(std::optional<std::int32_t> async_flag = std::nullopt,
                     std::optional<records::FunctionType> oxtp = std::nullopt) {
    StockCommon common;
    common.clerk = std::string(kClerkCertificateLogin);
    common.async_flag = async_flag;
    common.oxtp = oxtp;
    return common;
}

// Wraps any request data in a Command with account() and the given common fields, so each case in
// call_cases reads as one expression.
template <class T>
Command<T> command(T data, StockCommon common = defaults()) {
    return Command<T>{account(), std::move(common), std::move(data), 1};
}

// A buy, limit, ROD stock order. kNow is handed to Order::make as its time, so every order here is
// made against the same fixed instant.
records::Order limit_order(std::string symbol, std::string price, MarketType market, std::int64_t quantity,
                           std::optional<std::string> user_def = std::nullopt) {
    auto order = records::Order::make(BSAction::Buy, std::move(symbol), std::move(price), quantity, market,
                                      PriceType::Limit, TimeInForce::ROD, OrderType::Stock, std::move(user_def), kNow);
    return order;
}

// An order result with date 20240103, order number B0001 and stock 2330. The cancel and modify
// cases take their "date", "comm" and "symb" values from it, and their "txse" from seq_no, as
// their expected texts show.
records::OrderResult order_result(std::string seq_no) {
    records::OrderResult result;
    result.date = "20240103";
    result.seq_no = std::move(seq_no);
    result.order_no = "B0001";
    result.stock_no = "2330";
    result.price_type = PriceType::Limit;
    result.market_type = MarketType::Common;
    return result;
}

// Makes a price change from order_result(seq_no) with the given new price and no new price type.
// The ten-change batch calls it with sequence numbers 1 to 10 and prices 11 to 20.
records::ModifyPrice price_change(std::string seq_no, std::optional<std::string> price) {
    auto change = records::ModifyPrice::from_order_result(order_result(std::move(seq_no)), std::move(price),
                                                          std::nullopt);
    EXPECT_TRUE(change);
    return *change;
}

// One call as the method call writes it: its codes and its compact parameter object (signed
// calls with the signature replaced by a placeholder once it is checked).
struct WrittenCall {
    // What call_codes gives for the request type: function code, service code and whether the call
    // is signed.
    CallCodes codes;
    // The parameter object dumped compactly. Because json::object_t is a sorted map, its keys come
    // out in text order, which is the order the expected strings use.
    std::string params;
};

template <GatewayRequest R>
WrittenCall write_call(const R& request, const Cert& cert) {
    // The codes depend only on the request type and are fixed at compile time, so every instance
    // of one type gets the same codes.
    constexpr CallCodes codes = call_codes<R>;
    json::object_t params;
    auto written = serialize_request(request, params);
    EXPECT_TRUE(written) << (written ? "" : written.error().text());
    // For signed calls, signed_text returns the text to be signed and fills fields with the signed
    // key list. The two checks tie "_sign" to exactly that text and "_sigf" to exactly those keys
    // before the placeholder replaces the signature.
    if (codes.sign) {
        std::string fields;
        const std::string text = signed_text(params, fields);
        sign_params(cert, params);
        EXPECT_EQ(params.at("_sign"), cert.sign(text));
        EXPECT_EQ(params.at("_sigf"), fields);
        params.at("_sign") = std::string(kSignaturePlaceholder);
    }
    return {codes, json(params).dump()};
}

// A request of one call, type-erased: written as the method call would write it, or sent.
struct AnyRequest {
    // Identifies the request type for the coverage check against for_each_request.
    std::type_index type;
    // Writes the request as the method call would, with the certificate passed in.
    std::function<WrittenCall(const Cert&)> write;
    // Sends the request over a connected WsConnector and returns its reply or error.
    std::function<Result<json>(WsConnector&)> send;
};

template <GatewayRequest R>
AnyRequest any_request(R r) {
    // Both closures hold the same shared, immutable copy, so a case's request is built once and
    // can be written and sent any number of times while AnyRequest stays copyable.
    auto shared = std::make_shared<const R>(std::move(r));
    return {typeid(R), [shared](const Cert& cert) { return write_call(*shared, cert); },
            [shared](WsConnector& connector) { return send_request(connector, *shared); }};
}

// One expected call. An empty service_code means the frame must carry no "_intf" header, and empty
// params skips the exact-text comparison.
struct CallCase {
    std::string_view name;
    AnyRequest request;
    std::string_view function_code;
    std::string_view service_code;
    bool sign;
    std::string params;
};

// Every call of kCalls, in the order the SDK makes them: the login steps first (the second proves `cert`).
std::vector<CallCase> call_cases(const Cert& cert) {
    // Batch result whose batch_seq_no reappears as "txse":"S0042" in the batch order detail case.
    records::BatchResult batch;
    batch.date = "20240103";
    batch.batch_seq_no = "S0042";
    BatchOrders twelve_orders;
    // Twelve orders push the position suffix to two digits. This case leaves params empty, and
    // BatchOfTwelveOrdersListsItsKeysAsText checks its text instead.
    for (int i = 1; i <= 12; ++i) twelve_orders.orders.push_back(limit_order("0050", "120", MarketType::Common, 1000));
    BatchModifyPrice ten_prices;
    // Change i gets sequence number i and price 10 + i. For example, change 10 writes
    // "txse10":"10" and "ttra10":"20", and both keys sort between index 1 and index 2.
    for (int i = 1; i <= 10; ++i) ten_prices.changes.push_back(price_change(std::to_string(i), std::to_string(10 + i)));

    // The simulator test expects frame i to carry "_requestID" i, so this list's order is also the
    // send order. The second login step signs the personal id with cert and passes cert's serial,
    // which its expected text shows as "auth" and "ause".
    return {
        {"login, first step", any_request(AuthenticatePhase1::make("A123456789", "pw", "1.0.2")), "AthMFAAUTHN", "", false,
         R"({"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"pw","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
        {"login, second step",
         any_request(AuthenticatePhase2::make("A123456789", cert.sign("A123456789"), cert.serial_text())), "AthMFAAUTHN",
         "", false,
         R"({"_json":1,"auca":100,"auin":"A123456789","auno":0,"ause":"1","auth":")" + cert.sign("A123456789") +
             R"(","clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
        {"DMA login", any_request(DMAAuthenticate::make("A123456789", "pw", "1.0.2")), "AthPWDAUTHN", "", false,
         R"({"_clid":"Norla_Py_API,1.0.2","_json":1,"auin":"pw","auno":0,"clerk":"32801","ptid":"A123456789"})"},
        {"token exchange", any_request(AuthEncrypt::make()), "Ath3rdAUTHN", "", false, R"({"_json":1,"auau":"NORLA"})"},
        {"event recovery", any_request(Command<RecoverEvent>{std::nullopt, defaults(), {}, 1}), "XCPRecover", "", false,
         R"({"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})"},
        {"place order, non-blocking",
         any_request(command(limit_order("2330", "580", MarketType::Odd, 5, "tag"), defaults(kAsyncRequest))),
         "SetXBFTXOrd", "ICPXBF", true,
         R"({"_asyn":2,"_json":1,"_oxtp":"0","_sigf":"_asyn,_json,_oxtp,clerk,clor,comp,domn,lino,losh,sbdm,sess,sett,symb,txcn,txpr,txpt,txsh,txtr",)"
         R"("_sign":"<signature>","_sigs":"1","clerk":"32800","clor":"tag","comp":"6460","domn":"1","lino":"20","losh":"1","sbdm":"0",)"
         R"("sess":"1","sett":"1234567","symb":"2330","txcn":"0","txpr":"580","txpt":"0","txsh":5,"txtr":"0"})"},
        {"cancel order", any_request(command(*records::cancel_from_order_result(order_result("00011")))), "SetXBFTXOrd",
         "ICPXBF", true,
         R"({"_json":1,"_oxtp":"30","_sigf":"_json,_oxtp,asty,clerk,comm,comp,date,domn,sbdm,sett,symb,txse","_sign":"<signature>",)"
         R"("_sigs":"1","asty":"1","clerk":"32800","comm":"B0001","comp":"6460","date":"20240103","domn":"1","sbdm":"0",)"
         R"("sett":"1234567","symb":"2330","txse":"00011"})"},
        {"modify price", any_request(command(price_change("00011", "581"), defaults(std::nullopt, records::FunctionType::ModifyPrice))),
         "SetXBFTXOrd", "ICPXBF", true,
         R"({"_json":1,"_oxtp":"15","_sigf":"_json,_oxtp,asty,clerk,comm,comp,date,domn,sbdm,sett,symb,ttpt,ttra,txse",)"
         R"("_sign":"<signature>","_sigs":"1","asty":"1","clerk":"32800","comm":"B0001","comp":"6460","date":"20240103",)"
         R"("domn":"1","sbdm":"0","sett":"1234567","symb":"2330","ttpt":"0","ttra":"581","txse":"00011"})"},
        {"modify quantity",
         any_request(command(*records::ModifyQuantity::from_order_result(order_result("00011"), 2000),
                        defaults(std::nullopt, records::FunctionType::ModifyQuantity))),
         "SetXBFTXOrd", "ICPXBF", true,
         R"({"_json":1,"_oxtp":"20","_sigf":"_json,_oxtp,asty,clerk,comm,comp,date,domn,sbdm,sett,symb,ttva,txse",)"
         R"("_sign":"<signature>","_sigs":"1","asty":"1","clerk":"32800","comm":"B0001","comp":"6460","date":"20240103",)"
         R"("domn":"1","sbdm":"0","sett":"1234567","symb":"2330","ttva":2000,"txse":"00011"})"},
        {"batch place of 12", any_request(command(twelve_orders)), "BatXBFTXOrd", "ICPXBF", true, ""},
        {"batch modify price of 10", any_request(command(ten_prices)), "BatXBFTXOrd", "ICPXBF", true,
         R"({"_json":1,"_oxtp":"15","_sigf":"_json,_oxtp,clerk,comp,domn,lino,sbdm,sess,sett,ttpt1,ttpt10,ttpt2,ttpt3,ttpt4,ttpt5,ttpt6,ttpt7,ttpt8,ttpt9,)"
         R"(ttra1,ttra10,ttra2,ttra3,ttra4,ttra5,ttra6,ttra7,ttra8,ttra9,txse1,txse10,txse2,txse3,txse4,txse5,txse6,txse7,txse8,txse9",)"
         R"("_sign":"<signature>","_sigs":"1","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567",)"
         R"("ttpt1":"0","ttpt10":"0","ttpt2":"0","ttpt3":"0","ttpt4":"0","ttpt5":"0","ttpt6":"0","ttpt7":"0","ttpt8":"0","ttpt9":"0",)"
         R"("ttra1":"11","ttra10":"20","ttra2":"12","ttra3":"13","ttra4":"14","ttra5":"15","ttra6":"16","ttra7":"17","ttra8":"18","ttra9":"19",)"
         R"("txse1":"1","txse10":"10","txse2":"2","txse3":"3","txse4":"4","txse5":"5","txse6":"6","txse7":"7","txse8":"8","txse9":"9"})"},
        {"batch modify quantity",
         any_request(command(BatchModifyQuantity{{*records::ModifyQuantity::from_order_result(order_result("00011"), 3000)}})),
         "BatXBFTXOrd", "ICPXBF", true,
         R"({"_json":1,"_oxtp":"20","_sigf":"_json,_oxtp,clerk,comp,domn,lino,sbdm,sess,sett,ttva1,txse1","_sign":"<signature>",)"
         R"("_sigs":"1","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","ttva1":3000,"txse1":"00011"})"},
        {"batch cancel", any_request(command(BatchCancel{{order_result("00011"), order_result("00012")}})), "BatXBFTXOrd",
         "ICPXBF", true,
         R"({"_json":1,"_oxtp":"30","_sigf":"_json,_oxtp,clerk,comp,domn,lino,sbdm,sess,sett,txse1,txse2","_sign":"<signature>",)"
         R"("_sigs":"1","clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","txse1":"00011","txse2":"00012"})"},
        {"batch order list", any_request(command(BatchOrderListRequest::today(kNow))), "BatXBFTXOrd", "ICPXBF", false,
         R"({"_json":1,"_oxtp":"120","clerk":"32800","comp":"6460","date":"20240103","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"batch order detail", any_request(command(BatchOrderDetailRequest::from_batch_result(batch))), "BatXBFTXOrd",
         "ICPXBF", false,
         R"({"_json":1,"_oxtp":"100","clerk":"32800","comp":"6460","date":"20240103","domn":"1","sbdm":"0","sett":"1234567","txse":"S0042"})"},
        {"order results", any_request(command(OrderResultRequest::today(kNow))), "GetXBFTXOrd", "ICPXBF", false,
         R"({"_json":1,"_zero":0,"clerk":"32800","comp":"6460","date":"20240103","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"order history", any_request(command(OrderHistoryRequest::make("20240101", "20240102"))), "GetXBFTXOrd", "ICPXBF",
         false,
         R"({"_json":1,"_verb":1,"_zero":0,"clerk":"32800","comp":"6460","date":"20240101","date1":"20240102","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"fill history", any_request(command(DealtHistoryRequest::make(std::nullopt, std::nullopt, kNow))), "GetXBFTXFIL",
         "ICPXBF", false,
         R"({"_json":1,"_zero":0,"clerk":"32800","comp":"6460","date":"20240103","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"inventories", any_request(command(methods::Inventory::make())), "WktXBFTXAcc", "ICPXBF", false,
         R"({"_json":1,"clerk":"32800","comp":"6460","domn":"1","lino":"0","sbdm":"0","sess":"0","sett":"1234567","txcp":"IK1SBB"})"},
        {"unrealized", any_request(command(UnrealizedProfit::make())), "RepXBBASLDR", "ICPXBB", false,
         R"({"_json":1,"_oxtp":"301","asac":"0","clerk":"32800","comp":"6460","domn":"1","sbdm":"0","sett":"1234567"})"},
        {"bank balance", any_request(command(methods::BankRemain::make())), "RepXBBASLDR", "ICPXBB", false,
         R"({"_json":1,"asac":"0","clerk":"32800","comp":"6460","domn":"1","sbdm":"0","sett":"1234567","txcp":"-"})"},
        {"realized", any_request(command(RealizedProfit::make("20240102", "20240102", kNow))), "RepXBBOPLDR", "ICPXBB", false,
         R"({"_json":1,"_oxtp":"301","agld":"20240102","asac":"0","clerk":"32800","comp":"6460","date":"20240102","domn":"1","peri":"9","sbdm":"0","sett":"1234567"})"},
        {"settlements", any_request(command(records::QuerySettlementsRequest::make("0d"))), "RepXBBOPLDR", "ICPXBB", false,
         R"({"_json":1,"_oxtp":"300","asac":"0","clerk":"32800","comp":"6460","domn":"1","peri":"0d","sbdm":"0","sett":"1234567"})"},
        {"margin quota and day-trade information", any_request(command(MarginLoanQuota::make("2330"))), "RepXBIFSINS",
         "ICPXBI", false,
         R"({"_json":1,"_mref":"2","clerk":"32800","comp":"6460","domn":"1","lino":"0","mark":"TAIEX","sbdm":"0","sett":"1234567","symb":"2330"})"},
        {"maintenance", any_request(command(MaintenanceNew::make("1234567"))), "MTMXPXFIAST", "XCPRAL", false,
         R"({"_json":1,"asac":"0","clerk":"32800","comp":"6460","domn":"1","mode":"0","ptid":"1234567","sbdm":"0","sett":"1234567","txcp":"1001"})"},
    };
}

TEST(GatewayCalls, EachRequestGoesOutWithItsCodesFlagAndExactParameterObject) {
    // Under this zone kNow falls on 2024-01-03, which the today() and fill-history cases expect as
    // "date":"20240103".
    test_support::ScopedTimeZone zone("XST-8");
    const auto& pki = test_support::sim_pki();
    // sim_pki must have produced its keys and certificates. If setup failed, the test stops here
    // instead of failing every case.
    ASSERT_TRUE(pki.ok);
    auto cert = Cert::load(pki.file("user"), pki.password("user"));
    ASSERT_TRUE(cert);
    const auto cases = call_cases(*cert);
    // One case per entry of the list of calls, none left out.
    std::vector<std::type_index> listed;
    // Both lists of type_index are sorted before they are compared. The comparison therefore
    // ignores order but not multiplicity: a missing type, an extra type, or two cases of one type
    // all fail the assertion.
    for_each_request([&listed]<class Request>(std::type_identity<Request>) { listed.emplace_back(typeid(Request)); });
    std::vector<std::type_index> covered;
    for (const auto& c : cases) covered.push_back(c.request.type);
    std::sort(listed.begin(), listed.end());
    std::sort(covered.begin(), covered.end());
    ASSERT_EQ(covered, listed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing with the real certificate makes the signature checks inside write_call run for
        // every signed case.
        const WrittenCall call = c.request.write(*cert);
        EXPECT_EQ(call.codes.function_code, c.function_code);
        EXPECT_EQ(call.codes.service_code, c.service_code);
        EXPECT_EQ(call.codes.sign, c.sign);
        if (!c.params.empty()) {  // the batch of 12 is checked by the next test
            EXPECT_EQ(call.params, c.params);
        }
    }
}

// A batch of 12 orders: the indexed keys of order 10 come before those of order 2, and the batch
// writes "_oxtp" and the request defaults once.
TEST(GatewayCalls, BatchOfTwelveOrdersListsItsKeysAsText) {
    // Kept for the same date reason as the first test, since orders are made at kNow.
    test_support::ScopedTimeZone zone("XST-8");
    BatchOrders orders;
    // The symbols are "1" to "12", so each symbol equals its position and the key order can be
    // read directly from the values.
    for (int i = 1; i <= 12; ++i) orders.orders.push_back(limit_order(std::to_string(i), "10", MarketType::Common, 1000));
    json::object_t params;
    ASSERT_TRUE(serialize_request(command(orders), params));
    const std::string text = json(params).dump();
    EXPECT_EQ(params.size(), 6u + 1u + 12u * 9u);  // comp, sett, clerk, domn, sbdm, _json; _oxtp; nine per order
    // The dump begins with the sorted shared keys, which shows the request defaults and
    // "_oxtp":"10" appearing once for the whole batch rather than once per order.
    EXPECT_TRUE(text.starts_with(R"({"_json":1,"_oxtp":"10","clerk":"32800","comp":"6460","domn":"1",)")) << text;
    EXPECT_NE(text.find(R"("symb1":"1","symb10":"10","symb11":"11","symb12":"12","symb2":"2",)"), std::string::npos);
    // The last order's keys fall before order 2's, so the text order of the position suffix holds
    // for every key family, not only "symb".
    EXPECT_NE(text.find(R"("txtr12":"0","txtr2":"0")"), std::string::npos);
}

// Over the simulator: every call is one frame that it reads without complaint and answers, and
// the eight order-changing calls carry signatures it verifies with the certificate that the
// second login step proved.
TEST(GatewayCallsOverSimulator, EachCallIsOneFrameTheGatewayReadsAndSignedOnesVerify) {
    test_support::ScopedTimeZone zone("XST-8");
    const auto& pki = test_support::sim_pki();
    ASSERT_TRUE(pki.ok);
    auto loaded = Cert::load(pki.file("user"), pki.password("user"));
    ASSERT_TRUE(loaded);
    // The connector takes the certificate as a shared pointer. The cases are built from the same
    // certificate, so the serial the simulator reports must equal cert->serial_text().
    auto cert = std::make_shared<const Cert>(std::move(*loaded));

    auto& sim = test_support::shared_sim();
    // Clearing the simulator's records first makes entry i of "frames" correspond to case i.
    sim.control({{"cmd", "clear"}});
    auto [notify_tx, notify_rx] = make_channel<Notification>();
    auto [event_tx, event_rx] = make_channel<records::Event>();
    WsConnector connector(sim.url(), cert, std::nullopt, kDefaultCallTimeout, std::move(notify_tx),
                          std::move(event_tx), nullptr);
    // The connection must be up before any case is sent, or every send would fail for an unrelated
    // reason.
    ASSERT_TRUE(connector.connect());

    const auto cases = call_cases(*cert);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is sent in list order on this one connector, including the login steps.
        auto reply = c.request.send(connector);
        const std::string_view name = c.name;
        if (name == "cancel order" || name == "modify price" || name == "modify quantity") {
            // The simulator's order book holds no order with the number made up here: it answers
            // the change with the refusal a gateway gives.
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().text(), "no order with comm=B0001");
        } else {
            EXPECT_TRUE(reply) << reply.error().text();
        }
    }

    // The simulator reports one entry per frame it received, plus lists of signature failures and
    // protocol errors. Both lists must be empty, and there must be exactly one frame per case.
    const json records = sim.control({{"cmd", "records"}});
    const json& frames = records.at("frames");
    ASSERT_EQ(frames.size(), cases.size());
    EXPECT_EQ(records.at("signature_failures"), json::array());
    EXPECT_EQ(records.at("protocol_errors"), json::array());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CallCase& c = cases[i];
        const json& frame = frames[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame.at("opcode"), "text");
        EXPECT_TRUE(frame.at("error").is_null()) << frame.dump();
        EXPECT_EQ(frame.at("warnings"), json::array()) << frame.dump();
        EXPECT_EQ(frame.at("header").at("_oprn"), c.function_code);
        // Request ids are expected to count from 0 in send order on this connector, so frame i
        // carries the text of i.
        EXPECT_EQ(frame.at("header").at("_requestID"), std::to_string(i));
        // Only calls with a service code carry "_intf". In the list, these are all cases except
        // the two login steps, DMA login, token exchange and event recovery.
        EXPECT_EQ(frame.at("header").contains("_intf"), !c.service_code.empty());
        if (c.sign) {
            ASSERT_TRUE(frame.at("signature").is_object()) << frame.dump();
            EXPECT_EQ(frame.at("signature").at("ok"), true) << frame.dump();
            // The simulator verified the signature with the certificate whose serial the second
            // login step passed.
            EXPECT_EQ(frame.at("signature").at("serial"), cert->serial_text());
        } else {
            EXPECT_TRUE(frame.at("signature").is_null()) << frame.dump();
        }
    }
    // Disconnects explicitly so the shared simulator is left without this connection for later
    // tests.
    connector.disconnect();
}

}  // namespace
}  // namespace sdk_core::gateway
