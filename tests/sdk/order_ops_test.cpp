// The single-order and batch operations against the gateway simulator over TLS, signed with the
// test PKI's certificate: what the simulator receives, what comes back, what is refused before
// sending, and the records written under "client" (the lines of client.log).
#include "sdk/trading_sdk.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "records/cancel_order.hpp"
#include "records/errors.hpp"
#include "records/text_form.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core {
namespace {

using gateway::Notification;
using records::BSAction;
using records::MarketType;
using records::OrderType;
using records::PriceType;
using records::TimeInForce;

// Upper bound on each notification wait. next_notification and next_event return nullopt after it,
// so a missing event fails an assertion instead of hanging the test.
constexpr auto kWait = std::chrono::seconds(10);

// A limit buy at "580.5" in the common market with ROD. The reply values that the tests expect
// (price 580.5, quantity 2000) come from these defaults, and tests vary only the symbol, quantity
// and user text.
records::Order limit_buy(std::string symbol = "2330", std::int64_t quantity = 2000,
                         std::optional<std::string> user_def = std::nullopt) {
    return records::Order::make(BSAction::Buy, std::move(symbol), "580.5", quantity, MarketType::Common,
                                PriceType::Limit, TimeInForce::ROD, OrderType::Stock, std::move(user_def));
}

class OrderOpsTest : public testing::Test {
protected:
    // Starts one TLS simulator for the whole suite. It then reads the test user's certificate
    // file, password and serial from the manifest.json that sits beside the simulator's CA file.
    // sim_ holds the released raw pointer until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        std::string error;
        sim_ = sdk_test::GatewaySimProcess::start({.tls = true}, error).release();
        // A failed ASSERT here only returns from SetUpTestSuite. SetUp repeats the null check, so
        // each test fails instead of dereferencing a null simulator.
        ASSERT_NE(sim_, nullptr) << error;
        const auto pki = std::filesystem::path(sim_->ca_file()).parent_path();
        std::ifstream in(pki / "manifest.json");
        const json user = json::parse(in).at("users").at("user");
        p12_ = (pki / user.at("file").get<std::string>()).string();
        password_ = user.at("password").get<std::string>();
        serial_ = user.at("serial").get<std::string>();
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }

    // The order of steps matters. SSL_CERT_FILE must name the simulator's CA before
    // TradingSdk::create connects, and the connected event must arrive before login. The orders
    // and canned replies are reset so that placed orders start again at A0001, and the final clear
    // drops the login frames so that received() and frame_count() see only the test's own
    // requests.
    void SetUp() override {
        ASSERT_NE(sim_, nullptr);
        trust_ = std::make_unique<sdk_test::ScopedEnv>("SSL_CERT_FILE", sim_->ca_file().c_str());
        sim_->control({{"cmd", "reset_orders"}});
        sim_->control({{"cmd", "clear_replies"}});
        auto [tx, rx] = make_channel<Notification>();
        notifications_ = std::move(rx);
        auto sdk = TradingSdk::create("1.0.2", sim_->url(), std::move(tx));
        ASSERT_TRUE(sdk.has_value()) << sdk.error().text();
        sdk_ = std::move(*sdk);
        ASSERT_EQ(next_event(), records::Event::connected());
        auto accounts = sdk_->login("A123456789", "secret", p12_, password_);
        ASSERT_TRUE(accounts.has_value()) << accounts.error().text();
        ASSERT_FALSE(accounts->empty());
        // The first account the login returns becomes the account whose branch and account number
        // common_params sends.
        account_ = accounts->front();
        ASSERT_EQ(next_event(), records::Event::logged_in());
        sim_->control({{"cmd", "clear"}});
    }

    // The account block and request defaults every request after a certificate login carries.
    json common_params() const {
        return json{{"_json", 1}, {"clerk", "32800"}, {"comp", account_.branch_no}, {"domn", "1"},
                    {"sbdm", "0"}, {"sett", account_.account}};
    }
    // A signed parameter object: the common keys, `keys`, and the signature fields ("_sign" as
    // `received` shows it).
    json signed_params(std::string_view keys) const {
        // nlohmann::json keeps object keys sorted, so "_sigf" lists the signed keys in that order,
        // with the underscore keys before the lowercase ones. It is built before "_sign" and
        // "_sigs" are added, so it never names them. "_sign" holds the same placeholder that
        // received() substitutes.
        json p = common_params();
        p.update(json::parse(keys));
        std::string fields;
        for (const auto& [key, value] : p.items()) fields += (fields.empty() ? "" : ",") + key;
        p["_sigf"] = fields;
        p["_sign"] = "signed";
        p["_sigs"] = serial_;
        return p;
    }

    // The parameter objects the simulator received since the last clear, each checked for a
    // verified signature when it carries one; "_sign" is replaced by "signed" so tests can
    // compare whole objects.
    std::vector<json> received(std::size_t expected) {
        // The count is of all frames since the last clear, not of new ones, which is why the
        // user-text test passes a running total and reads back().
        const auto frames = sim_->control({{"cmd", "wait_frames"}, {"count", expected}, {"timeout", 5}});
        std::vector<json> out;
        for (const auto& frame : frames) {
            json params = frame.at("params");
            // Listing requests carry no signature, so their parameters are returned exactly as
            // received.
            if (!frame.at("signature").is_null()) {
                EXPECT_EQ(frame["signature"]["ok"], true) << frame["signature"].dump();
                EXPECT_EQ(params.at("_sigs"), serial_);
                // The real signature differs from request to request, so it is replaced with the
                // placeholder to let whole objects be compared with signed_params.
                params["_sign"] = "signed";
            }
            out.push_back(std::move(params));
        }
        return out;
    }
    std::size_t frame_count() { return sim_->control({{"cmd", "frames"}}).size(); }

    // The next notification that is not an event, or the next event.
    std::optional<Notification> next_notification() {
        auto n = notifications_.recv_for(kWait);
        if (!n) return std::nullopt;
        return std::move(*n);
    }
    std::optional<records::Event> next_event() {
        // Any notification that is not an event, such as an order report, is consumed and dropped
        // while searching. A check that expects a report must therefore call next_notification
        // first.
        while (auto n = next_notification()) {
            if (auto* e = std::get_if<Notification::Event>(&n->kind)) return e->event;
        }
        return std::nullopt;
    }
    // Events that have come in so far (without waiting for more).
    std::vector<records::Event> events_so_far() {
        std::vector<records::Event> out;
        // Drains notifications until 300 ms pass with nothing new, and keeps only the events. An
        // empty result means no event arrived within that window.
        while (auto n = notifications_.recv_for(std::chrono::milliseconds(300))) {
            if (auto* e = std::get_if<Notification::Event>(&n->kind)) out.push_back(e->event);
        }
        return out;
    }

    // Returns the client-target messages in arrival order, and fails the test if any of them is
    // not at Info level.
    static std::vector<std::string> client_records(const log::Capture& capture) {
        std::vector<std::string> out;
        for (const auto& entry : capture.entries()) {
            if (entry.target == "client") {
                EXPECT_EQ(entry.level, log::Level::Info) << entry.message;
                out.push_back(entry.message);
            }
        }
        return out;
    }

    // Shared by every test in the suite: the simulator process and the credentials read once in
    // SetUpTestSuite.
    static inline sdk_test::GatewaySimProcess* sim_ = nullptr;
    static inline std::string p12_, password_, serial_;
    records::Account account_;
    std::unique_ptr<sdk_test::ScopedEnv> trust_;
    Receiver<Notification> notifications_;
    std::unique_ptr<TradingSdk> sdk_;
};

// "[tag]: " and an elapsed time.
bool is_timing(const std::string& message, std::string_view tag) {
    // Matches an integer or decimal followed by ns, µs, ms or s, for example "12.5ms" or "3s".
    // regex_match requires the whole rest of the message to match, so a missing unit or any
    // trailing text fails.
    static const std::regex elapsed(R"([0-9]+(\.[0-9]+)?(ns|µs|ms|s))");
    const std::string prefix = "[" + std::string(tag) + "]: ";
    return message.starts_with(prefix) && std::regex_match(message.substr(prefix.size()), elapsed);
}

// --- single orders ------------------------------------------------------------------------------

TEST_F(OrderOpsTest, PlaceOrderSendsTheSignedOrderAndReadsTheReply) {
    log::Capture capture;
    const auto order = limit_buy();
    // A synchronous place, so the request carries no "_asyn" key, unlike the asynchronous place in
    // the next test.
    auto placed = sdk_->place_order(account_, order, false);
    ASSERT_TRUE(placed.has_value()) << placed.error().text();
    EXPECT_EQ(placed->order_no, "A0001");
    EXPECT_EQ(placed->seq_no, "00000001");
    EXPECT_EQ(placed->branch_no, "6460");
    EXPECT_EQ(placed->market_type, MarketType::Common);
    EXPECT_EQ(placed->price, 580.5);
    EXPECT_EQ(placed->quantity, 2000);
    EXPECT_EQ(placed->buy_sell, BSAction::Buy);

    const json expected = signed_params(R"({"_oxtp":"0","lino":"0","losh":"1","symb":"2330","txcn":"0",
        "txpr":"580.5","txpt":"0","txsh":2000,"txtr":"0"})");
    // The signed-field list is checked literally, so a change in which keys are signed shows up
    // here rather than only as a mismatched object.
    EXPECT_EQ(expected["_sigf"], "_json,_oxtp,clerk,comp,domn,lino,losh,sbdm,sett,symb,txcn,txpr,txpt,txsh,txtr");
    EXPECT_EQ(received(1), std::vector<json>{expected});

    // The simulator reports the new order after the reply.
    auto report = next_notification();
    ASSERT_TRUE(report.has_value());
    // The report must be an order notification whose record reads, and it must carry the order
    // number from the reply.
    auto* order_report = std::get_if<Notification::Order>(&report->kind);
    ASSERT_NE(order_report, nullptr);
    ASSERT_TRUE(order_report->record.has_value());
    EXPECT_EQ(order_report->record->order_no, "A0001");

    const auto records = client_records(capture);
    // A successful call writes exactly two client records: the entry line with the single-line
    // forms of its arguments, then the timing line.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "[place_order] account=" + records::to_single_line(account_) +
                              ",order=" + records::to_single_line(order) + ", is_async=false");
    EXPECT_TRUE(is_timing(records[1], "place_order")) << records[1];
}

TEST_F(OrderOpsTest, ChangesSendTheirRequestKindsAndAsyncFlags) {
    // The asynchronous place happens before the capture starts, so its two records are not among
    // the six counted below.
    auto placed = sdk_->place_order(account_, limit_buy(), true);
    ASSERT_TRUE(placed.has_value()) << placed.error().text();
    log::Capture capture;

    // A new price of "581" with no new price type; the reply shows both the old and the new price.
    auto price = records::ModifyPrice::from_order_result(*placed, "581", std::nullopt);
    ASSERT_TRUE(price.has_value());
    auto repriced = sdk_->modify_price(account_, *price, false);
    ASSERT_TRUE(repriced.has_value()) << repriced.error().text();
    EXPECT_EQ(repriced->after_price, 581.0);
    EXPECT_EQ(repriced->before_price, 580.5);

    auto quantity = records::ModifyQuantity::from_order_result(*placed, 1000);
    ASSERT_TRUE(quantity.has_value());
    auto resized = sdk_->modify_quantity(account_, *quantity, true);
    ASSERT_TRUE(resized.has_value()) << resized.error().text();
    EXPECT_EQ(resized->after_qty, 1000);
    EXPECT_EQ(resized->before_qty, 2000);

    auto cancelled = sdk_->cancel_order(account_, *placed, true);
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error().text();
    EXPECT_EQ(cancelled->status, 30);
    EXPECT_EQ(cancelled->function_type, 30);

    const auto params = received(4);
    ASSERT_EQ(params.size(), 4u);
    // Only the asynchronous place carries "_asyn" 2; the synchronous modify_price request below
    // has no such key.
    EXPECT_EQ(params[0].at("_asyn"), 2);  // the place call
    const std::string date_key = R"("date":")" + placed->date + R"(",)";
    // Each change carries the placed order's date. change() inserts the "date" member right after
    // the opening brace; its position does not matter because objects are compared by content.
    auto change = [&](std::string keys) { return signed_params(keys.insert(1, date_key)); };
    EXPECT_EQ(params[1], change(R"({"_oxtp":"15","asty":"1","comm":"A0001","symb":"2330","ttra":"581",
        "ttpt":"0","txse":"00000001"})"));
    EXPECT_EQ(params[2], change(R"({"_asyn":2,"_oxtp":"20","asty":"1","comm":"A0001","symb":"2330","ttva":1000,
        "txse":"00000001"})"));
    EXPECT_EQ(params[3], change(R"({"_asyn":2,"_oxtp":"30","asty":"1","comm":"A0001","symb":"2330",
        "txse":"00000001"})"));

    const auto records = client_records(capture);
    ASSERT_EQ(records.size(), 6u);
    // modify_price's entry record has no space before "is_async" while the other two have one;
    // these exact texts pin that down.
    EXPECT_EQ(records[0], "[modify_price] order=" + records::to_single_line(*price) + ",is_async=false");
    EXPECT_TRUE(is_timing(records[1], "modify_price")) << records[1];
    EXPECT_EQ(records[2], "[modify_quantity] order=" + records::to_single_line(*quantity) + ", is_async=true");
    EXPECT_TRUE(is_timing(records[3], "modify_quantity")) << records[3];
    EXPECT_EQ(records[4], "[cancel_order] order=" + records::to_single_line(*placed) + ", is_async=true");
    EXPECT_TRUE(is_timing(records[5], "cancel_order")) << records[5];
}

TEST_F(OrderOpsTest, RefusalsBeforeSendingReachNothing) {
    // An order result with a date, a sequence number and an account but no order number, which
    // cancel_order must refuse before sending.
    records::OrderResult without_number;
    without_number.date = "20240102";
    without_number.seq_no = "00000009";
    without_number.branch_no = account_.branch_no;
    without_number.account = account_.account;
    // Builds a quantity change for order A0001 in the given market, so each case tests only the
    // market rule against the quantity.
    auto odd_change = [](MarketType market, std::int64_t q) {
        return records::ModifyQuantity::make("00000001", "A0001", "20240102", market, "2330", q);
    };
    // Neither a new price nor a new price type is set, so the price-change check refuses it.
    auto price_change = records::ModifyPrice{.txse = "00000001", .order_no = "A0001", .date = "20240102",
                                             .asty = "1", .price_type = PriceType::Limit, .stock_no = "2330",
                                             .new_price = std::nullopt, .new_price_type = std::nullopt};
    struct Case {
        const char* name;
        std::function<Result<records::OrderResult>()> call;
        std::string error;
        std::string entry_prefix;  // the entry record is written before the refusal
    };
    // For 1500 the Emg and Odd markets require less than 1000, and Common requires a multiple of
    // 1000. In the first case the quantity check fails before the 16-byte user text is cut, so no
    // warning event is sent.
    const std::vector<Case> cases = {
        {"order check comes before the user text (no event)",
         [&] { return sdk_->place_order(account_, limit_buy("2330", 1500, "abcdefghijklmnop"), false); },
         "Quantity must be multiply of 1000, input is 1500", "[place_order] account="},
        {"price change check", [&] { return sdk_->modify_price(account_, price_change, false); },
         "Not enough parameter to modify price", "[modify_price] order="},
        {"quantity rule on Emg", [&] { return sdk_->modify_quantity(account_, odd_change(MarketType::Emg, 1500), false); },
         "Quantity must < 1000, input is 1500", "[modify_quantity] order="},
        {"quantity rule on Odd", [&] { return sdk_->modify_quantity(account_, odd_change(MarketType::Odd, 1500), false); },
         "Quantity must < 1000, input is 1500", "[modify_quantity] order="},
        {"quantity rule on Common",
         [&] { return sdk_->modify_quantity(account_, odd_change(MarketType::Common, 1500), false); },
         "Quantity must be multiply of 1000, input is 1500", "[modify_quantity] order="},
        {"cancel without order number", [&] { return sdk_->cancel_order(account_, without_number, false); },
         "此單無法進行刪改，請使用委託查詢此單狀態", "[cancel_order] order="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        auto result = c.call();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.error);
        const auto records = client_records(capture);
        ASSERT_EQ(records.size(), 1u);  // no timing record
        EXPECT_TRUE(records[0].starts_with(c.entry_prefix)) << records[0];
    }
    // Odd-lot and board-lot quantities that the rule lets through.
    EXPECT_TRUE(odd_change(MarketType::Emg, 500).check().has_value());
    // Zero passes the Common rule, since 0 is a multiple of 1000.
    EXPECT_TRUE(odd_change(MarketType::Common, 0).check().has_value());

    // With the login flag cleared, each single-order call still writes its entry record and is
    // then refused. Batch place, by contrast, tests the login before writing any record.
    sdk_->login_flag()->store(false);
    for (auto call : std::vector<std::function<Result<records::OrderResult>()>>{
             [&] { return sdk_->place_order(account_, limit_buy(), false); },
             [&] { return sdk_->cancel_order(account_, without_number, false); },
             [&] { return sdk_->modify_price(account_, price_change, false); },
             [&] { return sdk_->modify_quantity(account_, odd_change(MarketType::Common, 1000), false); }}) {
        log::Capture capture;
        EXPECT_EQ(call().error().text(), "Not Login Error");
        EXPECT_EQ(client_records(capture).size(), 1u);
    }
    // Nothing in this test reached the simulator, and no event was sent, including any user-text
    // warning.
    EXPECT_EQ(frame_count(), 0u);
    EXPECT_TRUE(events_so_far().empty());
}

// The text is cut to at most 10 bytes without splitting a UTF-8 character. For example,
// "abcdefghi台" is 12 bytes, and keeping 台 would need bytes 10 to 12, so 9 bytes remain.
// "abcdefg台z" keeps "abcdefg台" at exactly 10 bytes. A warning carrying the original text is sent
// only when a cut happens.
TEST_F(OrderOpsTest, UserTextIsCutAtACharacterBoundaryAfterTheWarning) {
    struct Case {
        const char* name;
        std::string text, sent;
        bool warned;
    };
    const Case cases[] = {
        {"ten ASCII letters", "abcdefghij", "abcdefghij", false},
        {"eleven ASCII letters", "abcdefghijk", "abcdefghij", true},
        {"nine letters and a three-byte character", "abcdefghi台", "abcdefghi", true},
        {"four three-byte characters", "一二三四", "一二三", true},
        {"a character ending at byte ten", "abcdefg台z", "abcdefg台", true},
    };
    // A running total of the frames since SetUp's clear, because received() counts from that
    // clear.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto placed = sdk_->place_order(account_, limit_buy("2330", 1000, c.text), false);
        ASSERT_TRUE(placed.has_value()) << placed.error().text();  // the simulator refuses more than 10 bytes
        EXPECT_EQ(placed->user_def, c.sent);
        const auto params = received(++sent);
        EXPECT_EQ(params.back().at("clor"), c.sent);
        // Draining here leaves each later case to see only its own warning, if any.
        const auto events = events_so_far();
        if (c.warned) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], records::Event::user_def_too_long(c.text));
            EXPECT_EQ(records::Event::user_def_too_long(c.text).message_text(),
                      "[委託單資訊] 自訂欄位長度超過10位元，您的文字[" + c.text + "]，系統將進行自動截取；請檢視自訂欄位的長度。");
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

// Each case swaps in a canned SetXBFTXOrd reply for one call only. Every failure still writes both
// client records, because the reply is read after the timing record is written.
TEST_F(OrderOpsTest, ReplyReadings) {
    struct Case {
        const char* name;
        json body;
        std::string error;
    };
    const Case cases[] = {
        {"no order in the reply", json::parse(R"({"TAStatus":{"date":"20240102","time":"0","code":0,"count":0}})"),
         "查無資料"},
        {"an order that does not read", json::parse(R"({"XBFTXORD":{"domn":1,"date":"20240102"}})"),
         "回傳格式解析失敗, 原因 missing field `lino` 請洽所屬營業員"},
        {"a refused order", json::parse(R"({"TAStatus":{"date":"20240102","time":"0","code":7,"count":0,
            "cause":"委託價格超過漲停"}})"),
         "委託價格超過漲停"},
    };
    // The cases cover three outcomes: a body without "XBFTXORD" gives "查無資料"; an order that does
    // not decode gives the wrapped message naming the first missing field; a non-zero status code
    // gives the status's cause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->control({{"cmd", "set_reply"}, {"oprn", "SetXBFTXOrd"}, {"body", c.body}, {"once", true}});
        log::Capture capture;
        auto result = sdk_->place_order(account_, limit_buy(), false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.error);
        const auto records = client_records(capture);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_TRUE(is_timing(records[1], "place_order"));  // the failure comes after the timing record
    }
    // The simulator's own refusal of an order, and of a change of an order it does not know.
    sim_->control({{"cmd", "set_orders"}, {"settings", {{"refuse", {{"9999", "股票代號錯誤"}}}}}});
    // The simulator's refuse setting maps a symbol to a cause, and that cause comes back as the
    // error text unchanged.
    EXPECT_EQ(sdk_->place_order(account_, limit_buy("9999"), false).error().text(), "股票代號錯誤");
    auto unknown = records::ModifyQuantity::make("00000077", "Z0077", "20240102", MarketType::Common, "2330", 0);
    // A change to an order the simulator does not know returns the simulator's own text, not a
    // wrapped parse failure.
    EXPECT_EQ(sdk_->modify_quantity(account_, unknown, false).error().text(), "no order with comm=Z0077");
}

// --- batches ------------------------------------------------------------------------------------

TEST_F(OrderOpsTest, BatchPlaceSendsOneSignedBodyAndReadsTheRows) {
    sim_->control({{"cmd", "set_orders"}, {"settings", {{"refuse", {{"9999", "股票代號錯誤"}}}}}});
    // The first order's text is cut to "abcdefghi". The second is an odd-lot IOC market sell of
    // the refused symbol, which passes the checks and is refused only by the simulator.
    const std::vector<records::Order> orders = {
        limit_buy("2330", 1000, "abcdefghi台"),
        records::Order::make(BSAction::Sell, "9999", std::nullopt, 500, MarketType::Odd, PriceType::Market,
                             TimeInForce::IOC, OrderType::DayTrade, std::nullopt),
    };
    log::Capture capture;
    auto rows = sdk_->batch_place_order(account_, orders);
    ASSERT_TRUE(rows.has_value()) << rows.error().text();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].order_no, "A0001");
    EXPECT_EQ((*rows)[0].user_def, "abcdefghi");
    EXPECT_EQ((*rows)[1].error_message, "股票代號錯誤");  // a refused row is still a row

    // The whole batch goes out as one signed body, with each order's fields suffixed by its
    // 1-based position. The market order sends "txpr2" as null, and only the first order has
    // "clor1" because the second has no user text.
    const json expected = signed_params(R"({"_oxtp":"10","clor1":"abcdefghi",
        "lino1":"0","losh1":"1","sess1":"0","symb1":"2330","txcn1":"0","txpr1":"580.5","txpt1":"0","txsh1":1000,"txtr1":"0",
        "lino2":"20","losh2":"2","sess2":"1","symb2":"9999","txcn2":"20","txpr2":null,"txpt2":"10","txsh2":500,"txtr2":"10"})");
    EXPECT_EQ(received(1), std::vector<json>{expected});
    // The cut text produces its warning event in a batch just as it does for a single order.
    EXPECT_EQ(events_so_far(), std::vector<records::Event>{records::Event::user_def_too_long("abcdefghi台")});

    const auto records = client_records(capture);
    ASSERT_EQ(records.size(), 2u);
    // The entry record is tagged "[batch place order]" and the timing record "batch_order". A
    // separate Info record under the batch target repeats the order array.
    EXPECT_EQ(records[0], "[batch place order] account=" + records::to_single_line(account_) + ", order_array=" +
                              records::value_text(orders, records::Layout::SingleLine));
    EXPECT_TRUE(is_timing(records[1], "batch_order")) << records[1];
    EXPECT_TRUE(capture.contains(log::Level::Info, "sdk_core::zelvo::zelvo_sdk::batch",
                                 "[batch order] condition=" + records::value_text(orders, records::Layout::SingleLine)));
}

TEST_F(OrderOpsTest, BatchPlaceRefusesBeforeSending) {
    // Check and cut alternate: the first order's warning has gone out when the second is refused.
    const std::vector<records::Order> orders = {limit_buy("2330", 1000, "abcdefghijk"), limit_buy("2330", 1001),
                                                limit_buy("2317", 1000, "0123456789AB")};
    // The third order is never reached, so its 12-byte text is never cut. Only the first order's
    // warning arrives, and nothing is sent.
    auto refused = sdk_->batch_place_order(account_, orders);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "Quantity must be multiply of 1000, input is 1001");
    EXPECT_EQ(events_so_far(), std::vector<records::Event>{records::Event::user_def_too_long("abcdefghijk")});

    // Clearing the flag after the refusal shows that the login test, not the quantity check, stops
    // the same orders this time.
    sdk_->login_flag()->store(false);
    log::Capture capture;
    EXPECT_EQ(sdk_->batch_place_order(account_, orders).error().text(), "Not Login Error");
    for (const auto& entry : capture.entries()) {  // the login test comes before any record
        EXPECT_NE(entry.target, "client") << entry.message;
        EXPECT_NE(entry.target, "sdk_core::zelvo::zelvo_sdk::batch") << entry.message;
    }
    {
        // batch_modify_price differs: it writes its entry record, with the empty order array shown
        // as "[]", before the login refusal.
        log::Capture modify_capture;
        EXPECT_EQ(sdk_->batch_modify_price(account_, {}).error().text(), "Not Login Error");
        const auto records = client_records(modify_capture);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], "[batch modify price] account=" + records::to_single_line(account_) + ", order_array=[]");
    }
    // None of the refused calls in this test sent a frame.
    EXPECT_EQ(frame_count(), 0u);
}

TEST_F(OrderOpsTest, BatchChangesListAndDetail) {
    auto first = sdk_->place_order(account_, limit_buy("2330", 3000), false);
    auto second = sdk_->place_order(account_, limit_buy("2317", 2000), false);
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Clearing drops the two place frames, so received(5) sees only the batch calls and listings.
    sim_->control({{"cmd", "clear"}});
    log::Capture capture;

    // A batch whose only change breaks the Emg rule is refused before sending. It writes the first
    // of the two "[batch modify volume]" entry lines below and no timing line.
    auto emg = records::ModifyQuantity::make(first->seq_no, "A0001", first->date, MarketType::Emg, "2330", 1500);
    EXPECT_EQ(sdk_->batch_modify_quantity(account_, {emg}).error().text(), "Quantity must < 1000, input is 1500");
    EXPECT_EQ(frame_count(), 0u);

    auto q1 = records::ModifyQuantity::from_order_result(*first, 1000);
    auto q2 = records::ModifyQuantity::from_order_result(*second, 1000);
    auto resized = sdk_->batch_modify_quantity(account_, {*q1, *q2});
    ASSERT_TRUE(resized.has_value()) << resized.error().text();
    ASSERT_EQ(resized->size(), 2u);
    EXPECT_EQ((*resized)[0].after_qty, 1000);

    // Only a new price type and no new price, which the request sends as "ttpt1" with no price
    // key.
    auto p1 = records::ModifyPrice::from_order_result(*first, std::nullopt, PriceType::LimitUp);
    auto repriced = sdk_->batch_modify_price(account_, {*p1});
    ASSERT_TRUE(repriced.has_value()) << repriced.error().text();
    EXPECT_EQ((*repriced)[0].after_price_type, PriceType::LimitUp);

    auto cancelled = sdk_->batch_cancel_order(account_, {*first, *second});
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error().text();
    ASSERT_EQ(cancelled->size(), 2u);
    EXPECT_EQ((*cancelled)[1].status, 30);

    // The simulator lists three batches in the order quantity, price, cancel. The third is the
    // cancel batch (function_type 30), and its detail holds the two cancelled orders, A0001 first.
    auto batches = sdk_->batch_order_lists(account_);
    ASSERT_TRUE(batches.has_value()) << batches.error().text();
    ASSERT_EQ(batches->size(), 3u);
    EXPECT_EQ((*batches)[2].function_type, 30);
    EXPECT_EQ((*batches)[2].branch_no, "6460");
    auto detail = sdk_->batch_order_detail(account_, (*batches)[2]);
    ASSERT_TRUE(detail.has_value()) << detail.error().text();
    ASSERT_EQ(detail->size(), 2u);
    EXPECT_EQ((*detail)[0].order_no, "A0001");

    // Five frames: three signed batch changes followed by two unsigned listings.
    const auto params = received(5);
    ASSERT_EQ(params.size(), 5u);
    // The batch's fixed "domn" and "sbdm" replace the request defaults' (the same values).
    EXPECT_EQ(params[0], signed_params(R"({"_oxtp":"20","lino":"0","sess":"0","txse1":"00000001","ttva1":1000,
        "txse2":"00000002","ttva2":1000})"));
    EXPECT_EQ(params[1], signed_params(R"({"_oxtp":"15","lino":"0","sess":"0","txse1":"00000001","ttpt1":"1"})"));
    EXPECT_EQ(params[2], signed_params(R"({"_oxtp":"30","lino":"0","sess":"0","txse1":"00000001","txse2":"00000002"})"));
    json list = common_params();
    list.update({{"_oxtp", "120"}, {"date", first->date}});
    EXPECT_EQ(params[3], list);  // listings are not signed
    json one = common_params();
    one.update({{"_oxtp", "100"}, {"date", first->date}, {"txse", (*batches)[2].batch_seq_no}});
    EXPECT_EQ(params[4], one);

    const auto records = client_records(capture);
    // For each call, in order, the entry record is followed by its timing record; the refused
    // batch has no timing record.
    const std::vector<std::string> entries = {
        "[batch modify volume] account=", "[batch modify volume] account=", "[batch_order]: ",
        "[batch modify price] account=", "[batch_order]: ", "[batch cancel order] account=", "[batch_order]: ",
        "[batch order list] account=", "[batch_order_list]: ", "[batch order detail] account=",
        "[batch_order_result]: "};
    ASSERT_EQ(records.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_TRUE(records[i].starts_with(entries[i])) << records[i];
    // The listing's entry record shows only the account and has no order array.
    EXPECT_EQ(records[7], "[batch order list] account=" + records::to_single_line(account_));
    int results = 0;
    for (const auto& entry : capture.entries()) {
        // Only records under the batch target are counted; client records with similar text are
        // skipped.
        if (entry.target != "sdk_core::zelvo::zelvo_sdk::batch") continue;
        if (entry.message.starts_with("[batch order res] id=Ok(Object {")) ++results;
    }
    EXPECT_EQ(results, 3);  // quantity, price and cancel; not the refused one
}

TEST_F(OrderOpsTest, BatchRepliesWithoutRows) {
    // Batch "B0000099" is unknown to the simulator, so its detail fails with the simulator's own
    // text even though the fail settings name only the list and cancel calls.
    const records::BatchResult batch{.function_type = 10, .date = "20240102", .branch_no = account_.branch_no,
                                     .account = account_.account, .batch_seq_no = "B0000099"};
    // A gateway refusal of the batch call: its cause, not 查無資料 nor an empty success.
    sim_->control({{"cmd", "set_orders"},
                   {"settings", {{"fail", {{"batch_list", "系統忙碌"}, {"batch_cancel", "帳號錯誤"}}}}}});
    EXPECT_EQ(sdk_->batch_order_lists(account_).error().text(), "系統忙碌");
    EXPECT_EQ(sdk_->batch_cancel_order(account_, {}).error().text(), "帳號錯誤");
    EXPECT_EQ(sdk_->batch_order_detail(account_, batch).error().text(), "no batch with txse=B0000099");

    // A passing reply without rows.
    const json empty = json::parse(R"({"TAStatus":{"date":"20240102","time":"0","code":0,"count":0},
        "TASystem":{"oprn":"BatXBFTXOrd"}})");
    // This canned reply has no "once" flag, so it stays in force for every BatXBFTXOrd call until
    // the clear_replies at the end.
    sim_->control({{"cmd", "set_reply"}, {"oprn", "BatXBFTXOrd"}, {"body", empty}});
    auto lists = sdk_->batch_order_lists(account_);
    ASSERT_TRUE(lists.has_value());
    EXPECT_TRUE(lists->empty());
    auto detail = sdk_->batch_order_detail(account_, batch);
    ASSERT_TRUE(detail.has_value());
    EXPECT_TRUE(detail->empty());
    // The same passing reply without rows reads as an empty success for listing and detail, but
    // cancel reports "查無資料".
    EXPECT_EQ(sdk_->batch_cancel_order(account_, {}).error().text(), "查無資料");

    // Rows are read whatever the status says.
    const json refused_with_rows = json::parse(R"({"TAStatus":{"date":"20240102","time":"0","code":9,"count":0,
        "cause":"部分失敗"},"TASystem":{"oprn":"BatXBFTXOrd"},"XBFTXORDS":{"XBFTXORDS":[]}})");
    sim_->control({{"cmd", "set_reply"}, {"oprn", "BatXBFTXOrd"}, {"body", refused_with_rows}});
    // A failing status next to an empty row array is still a success with no rows, because rows
    // are read first.
    auto cancelled = sdk_->batch_cancel_order(account_, {});
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error().text();
    EXPECT_TRUE(cancelled->empty());
    sim_->control({{"cmd", "clear_replies"}});
}

}  // namespace
}  // namespace sdk_core
