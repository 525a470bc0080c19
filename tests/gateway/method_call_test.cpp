/*
 * Tests method_call against a gateway simulator process shared by all tests, reached through a
 * WsConnector. The fixture clears the simulator's scenario, canned replies and recorded frames,
 * then builds a connector with notification and event channels and connects it; TearDown drops the
 * connector. Each test makes calls, then asks the simulator through control commands for the
 * frames it received (raw text, header, params, signature check) and compares them with the
 * expected wire text, the request counter, the call registry and captured log records. The
 * RecordTraits specializations map the test records' members to wire keys so that method_call can
 * write them.
 */
#include "gateway/method_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/base64.hpp"
#include "core/log.hpp"
#include "gateway/cert.hpp"
#include "gateway/sim_pki.hpp"
#include "gateway/sim_process.hpp"
#include "records/errors.hpp"
#include "sdk/logging.hpp"
#include "transport/websocket_connection.hpp"

namespace sdk_core::gateway {

namespace test {

// Request data standing in for the operations' records.
struct Query {
    // This default date appears verbatim in the expected frames of the first test, so changing it
    // changes those strings.
    std::string date = "20240102";
};
// A market order with the keys the simulator's order book asks of a new order.
struct NewOrder {
    std::string symbol = "2330";
    std::string kind = "0";
    std::string market = "0";
    std::string side = "1";
    std::string time_in_force = "0";
    // new_order() leaves this empty, and its trait entry is marked null_when_absent; the signing
    // test still expects its key txpr in the _sigf list.
    std::optional<std::string> price;
    std::string price_type = "10";
    std::int32_t quantity = 1000;
    std::string order_type = "0";
};
// Both login steps, written bare.
struct LoginPassword {
    std::string personal_id;
    // The logging test expects this member to be written as "***" in the logged frame and never in
    // clear text.
    SecretText password;
    // The two login steps share one operation name; this key holds 0 here and 100 in
    // LoginSignature.
    std::int32_t kind = 0;
};
struct LoginSignature {
    std::string personal_id;
    std::string serial;
    std::string signature;
    std::int32_t kind = 100;
};
struct FailingWriter {
    // This always fails. WriterFailureSendsNothingButSpendsTheId uses it to show the call stopping
    // with exactly this text, after taking an id and before sending.
    Result<void> check_writable() const { return fail(Error::message("modify price must use new_price")); }
};

}  // namespace test
}  // namespace sdk_core::gateway

namespace sdk_core::records {

template <>
struct RecordTraits<gateway::test::Query> {
    static constexpr std::string_view name = "Query";
    // Same member name and wire key, so the frame carries "date":"20240102" by default.
    static constexpr auto fields = std::tuple{field("date", "date", &gateway::test::Query::date)};
};
template <>
struct RecordTraits<gateway::test::NewOrder> {
    using R = gateway::test::NewOrder;
    static constexpr std::string_view name = "NewOrder";
    // These wire keys, with the common account keys, make up the _sigf list checked in the signing
    // test; that list is sorted, not in this order.
    static constexpr auto fields = std::tuple{
        field("symbol", "symb", &R::symbol),
        field("kind", "_oxtp", &R::kind),
        field("market", "lino", &R::market),
        field("side", "losh", &R::side),
        field("time_in_force", "txcn", &R::time_in_force),
        field("price", "txpr", &R::price, null_when_absent),
        field("price_type", "txpt", &R::price_type),
        field("quantity", "txsh", &R::quantity),
        field("order_type", "txtr", &R::order_type),
    };
};
template <>
struct RecordTraits<gateway::test::LoginPassword> {
    using R = gateway::test::LoginPassword;
    static constexpr std::string_view name = "LoginPassword";
    static constexpr auto fields = std::tuple{
        field("personal_id", "ptid", &R::personal_id),
        field("password", "auin", &R::password),
        field("kind", "auca", &R::kind),
    };
};
// The signed text is the personal ID again, hence its two keys.
template <>
struct RecordTraits<gateway::test::LoginSignature> {
    using R = gateway::test::LoginSignature;
    static constexpr std::string_view name = "LoginSignature";
    static constexpr auto fields = std::tuple{
        field("personal_id", "ptid", &R::personal_id),
        field("plaintext", "auin", &R::personal_id),
        field("serial", "ause", &R::serial),
        field("signature", "auth", &R::signature),
        field("kind", "auca", &R::kind),
    };
};
template <>
struct RecordTraits<gateway::test::FailingWriter> {
    static constexpr std::string_view name = "FailingWriter";
    // An empty field list is enough, because the test expects the call to stop at check_writable.
    static constexpr auto fields = std::tuple{};
};

}  // namespace sdk_core::records

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;
using log::Level;
using records::Event;
using records::SdkError;
using test_support::sim_pki;

// Log target of the connector's records; every capture.contains check matches on it.
constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
// Upper bound for reading one event from the connector's channel. The simulator-side wait_frames
// uses its own 10-second timeout.
constexpr auto kWait = 15s;

// One simulator process serves every test, so SetUp has to clear whatever the previous test left
// in it.
sdk_test::GatewaySimProcess& sim() { return test_support::shared_sim(); }

// The account and clerk supply the comp, sett and clerk values in the first test's expected frame
// (clerk "32800" comes from kClerkCertificateLogin). The data keeps Query's default date.
Command<test::Query> query() {
    StockCommon common;
    common.clerk = std::string(kClerkCertificateLogin);
    return {records::Account{"5460", "9809789", "stock", "Test"}, common, {}, 1};
}
// Same account and clerk as query(). The signing tests rely on these keys appearing in the signed
// field list.
Command<test::NewOrder> new_order() {
    StockCommon common;
    common.clerk = std::string(kClerkCertificateLogin);
    return {records::Account{"5460", "9809789", "stock", "Test"}, common, {}, 1};
}

// Yields null both on success and when the error is not a MethodCallError, so callers check it
// against nullptr before dereferencing.
const MethodCallError* call_error(const Result<json>& r) { return r ? nullptr : r.error().get<MethodCallError>(); }

class GatewayMethodCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_pki().ok);
        // Clearing scenario, canned replies and recorded frames lets frame indexes and request ids
        // start fresh: the new connector numbers its first call "0".
        sim().control({{"cmd", "clear_scenario"}});
        sim().control({{"cmd", "clear_replies"}});
        sim().control({{"cmd", "clear"}});
        auto [notify_tx, notify_rx] = make_channel<Notification>();
        auto [event_tx, event_rx] = make_channel<Event>();
        notifications_ = std::move(notify_rx);
        events_ = std::move(event_rx);
        // The sending halves go into the connector, which reports its lifecycle on events_; the
        // receivers stay in the fixture.
        connector_ = std::make_unique<WsConnector>(sim().url(), nullptr, std::nullopt, kDefaultCallTimeout,
                                                   std::move(notify_tx), std::move(event_tx), nullptr);
        ASSERT_TRUE(connector_->connect());
        // The connected event must be read here, or the first next_event in a test would return it
        // instead of the event that test expects.
        ASSERT_EQ(next_event(), Event::connected());
    }
    void TearDown() override {
        // Tests that end with a dropped connection have already read their disconnect event. Only
        // a live connector is reset here, and ending its loop posts one more event.
        if (connector_->is_connected()) {
            connector_.reset();
            ASSERT_TRUE(next_event().has_value());  // the loop has ended
        }
    }

    std::optional<Event> next_event() {
        auto e = events_.recv_for(kWait);
        // No event within kWait gives nullopt, so comparisons against an expected event fail
        // instead of hanging.
        if (!e) return std::nullopt;
        return std::move(*e);
    }
    // Blocks in the simulator until count frames are recorded or 10 seconds pass, then returns
    // them as an array; tests check its size before indexing.
    json wait_frames(int count) { return sim().control({{"cmd", "wait_frames"}, {"count", count}, {"timeout", 10}}); }
    std::shared_ptr<const Cert> load_cert(const std::string& name) {
        auto cert = Cert::load(sim_pki().file(name), sim_pki().password(name));
        EXPECT_TRUE(cert);
        // A load failure is reported with EXPECT because the function returns a value, and it then
        // yields nullptr.
        return cert ? std::make_shared<const Cert>(std::move(*cert)) : nullptr;
    }
    // Both login steps (the simulator wants the password step first on the same connection);
    // the second makes it verify later signatures with `cert`.
    void prove_certificate(const Cert& cert) {
        auto password =
            method_call(*connector_, test::LoginPassword{"A123456789", SecretText{"pw"}}, "AthMFAAUTHN", "", false);
        ASSERT_TRUE(password) << password.error().text();
        // The signature covers the personal ID, which LoginSignature's traits also send as the
        // plaintext.
        test::LoginSignature login{"A123456789", cert.serial_text(), cert.sign("A123456789")};
        auto reply = method_call(*connector_, login, "AthMFAAUTHN", "", false);
        ASSERT_TRUE(reply) << reply.error().text();
    }

    Receiver<Notification> notifications_;
    Receiver<Event> events_;
    std::unique_ptr<WsConnector> connector_;
};

TEST_F(GatewayMethodCall, SendsOneFrameOfHeaderAndParametersWithIdsCountingFromZero) {
    log::Capture capture;
    auto first = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_TRUE(first->contains("TAStatus"));
    // No account, an empty StockCommon and an empty interface name: the second frame then has no
    // _intf, comp, sett or clerk, only date and the keys the connector adds.
    ASSERT_TRUE(method_call(*connector_, Command<test::Query>{std::nullopt, StockCommon{}, {}, 1}, "XCPRecover", "", false));

    const json frames = wait_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    const std::string first_frame = R"({"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":"0"})"
                                    R"({"_json":1,"clerk":"32800","comp":"5460","date":"20240102","domn":"1","sbdm":"0","sett":"9809789"})";
    EXPECT_EQ(frames[0]["raw"], first_frame);
    EXPECT_EQ(frames[1]["raw"], R"({"_oprn":"XCPRecover","_requestID":"1"}{"_json":1,"date":"20240102","domn":"1","sbdm":"0"})");
    EXPECT_EQ(frames[0]["warnings"], json::array()) << frames[0].dump();
    EXPECT_TRUE(capture.contains(Level::Debug, kTarget, "[method call] = " + first_frame));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "sent method call to browser via websocket"));
    // Two calls took ids 0 and 1, and both replies removed their entries from the registry.
    EXPECT_EQ(connector_->peek_request_counter(), 2u);
    EXPECT_EQ(connector_->call_registry()->size(), 0u);
}

TEST_F(GatewayMethodCall, TraceRecordsQuoteTheRequestsText) {
    log::Capture capture;
    ASSERT_TRUE(method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false));
    std::string quoted;
    // The expected trace text is the quoted single-line form of the whole command, prefixed by its
    // request id.
    records::append_quoted_text(quoted, records::to_single_line(query()));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "waiting for response from call registry: 0 " + quoted));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "received response for: 0 " + quoted));

    // The waiting record shows the first 400 characters (not bytes) of a longer text.
    Command<test::Query> long_query = query();
    long_query.data.date.clear();
    for (int i = 0; i < 500; ++i) long_query.data.date += "中";
    ASSERT_TRUE(method_call(*connector_, long_query, "GetXBFTXOrd", "ICPXBF", false));
    const std::string text = records::to_single_line(long_query);
    // Since the date is the only multi-byte part, 400 characters span prefix one-byte characters
    // plus (400 - prefix) three-byte ones. With prefix 100 that is 100 + 300 * 3 = 1000 bytes.
    const std::size_t prefix = text.find("中");  // every character before the date is one byte
    std::string shown;
    records::append_quoted_text(shown, text.substr(0, prefix + (400 - prefix) * 3));
    quoted.clear();
    records::append_quoted_text(quoted, text);
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "waiting for response from call registry: 1 " + shown));
    // Only the waiting record is cut; the received record still quotes the full text.
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "received response for: 1 " + quoted));
}

TEST_F(GatewayMethodCall, SignsOrderChangingCallsOnlyWithACertificate) {
    log::Capture capture;
    // No certificate: the signed call goes out unsigned.
    ASSERT_TRUE(method_call(*connector_, new_order(), "SetXBFTXOrd", "ICPXBF", true));

    // The certificate is set only after the first order, so frame 0 is an unsigned order, frames 1
    // and 2 are the login steps, frame 3 is the signed order and frame 4 is the query.
    auto cert = load_cert("user");
    connector_->set_cert(cert);
    prove_certificate(*cert);
    auto placed = method_call(*connector_, new_order(), "SetXBFTXOrd", "ICPXBF", true);
    ASSERT_TRUE(placed) << placed.error().text();
    // A query is never signed, certificate or not.
    ASSERT_TRUE(method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false));

    const json frames = wait_frames(5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0]["params"].count("_sign"), 0u);
    EXPECT_EQ(frames[0]["signature"], nullptr);
    EXPECT_EQ(frames[1]["params"].count("_sign"), 0u);  // the login steps sign inside their own body
    EXPECT_EQ(frames[2]["params"].count("_sign"), 0u);
    const json& signed_frame = frames[3];
    ASSERT_TRUE(signed_frame["signature"].is_object()) << signed_frame.dump();
    EXPECT_EQ(signed_frame["signature"]["ok"], true) << signed_frame["signature"].dump();
    EXPECT_EQ(signed_frame["params"]["_sigs"], "1");
    // The list is sorted and includes _json and the common account keys as well as the order's own
    // keys.
    EXPECT_EQ(signed_frame["params"]["_sigf"], "_json,_oxtp,clerk,comp,domn,lino,losh,sbdm,sett,symb,txcn,txpr,txpt,txsh,txtr");
    const std::string raw = signed_frame["raw"];
    EXPECT_NE(raw.find(R"(,"_sigf":")"), std::string::npos);
    // In the raw text the keys appear in byte order, so _sigf, _sign and _sigs, starting with an
    // underscore, all precede clerk.
    EXPECT_LT(raw.find("\"_sigf\""), raw.find("\"_sign\""));
    EXPECT_LT(raw.find("\"_sign\""), raw.find("\"_sigs\""));
    EXPECT_LT(raw.find("\"_sigs\""), raw.find("\"clerk\""));
    EXPECT_EQ(frames[4]["params"].count("_sign"), 0u);
    // The simulator records every signature it failed to verify; an empty list means frame 3
    // checked out.
    EXPECT_EQ(sim().control({{"cmd", "records"}})["signature_failures"], json::array());

    // The signed frame is logged as sent with its signature masked: a copy would replay.
    const std::string signature = signed_frame["params"]["_sign"];
    const std::string sent_signature = R"("_sign":")" + signature + '"';
    std::string logged = raw;
    ASSERT_NE(logged.find(sent_signature), std::string::npos);
    logged.replace(logged.find(sent_signature), sent_signature.size(), R"("_sign":"***")");
    EXPECT_TRUE(capture.contains(Level::Debug, kTarget, "[method call] = " + logged)) << logged;
    // Every captured message is searched, not only the method call record, so the signature may
    // not leak through any other log line.
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.message.find(signature), std::string::npos);
}

TEST_F(GatewayMethodCall, SignaturesOfAnotherCertificateFailAtTheGateway) {
    // The connector signs with user_legacy while the login proved user, so the simulator verifies
    // the order against a different certificate.
    connector_->set_cert(load_cert("user_legacy"));
    prove_certificate(*load_cert("user"));
    auto placed = method_call(*connector_, new_order(), "SetXBFTXOrd", "ICPXBF", true);
    ASSERT_FALSE(placed);
    ASSERT_NE(placed.error().get<SdkError>(), nullptr) << placed.error().debug();
    EXPECT_EQ(placed.error().get<SdkError>()->kind(), SdkError::Kind::ResponseError);
    // rfind with position 0 is a prefix test: the text must start with the check-failure message.
    EXPECT_EQ(placed.error().text().rfind("signature check failed: ", 0), 0u) << placed.error().text();
}

TEST_F(GatewayMethodCall, ReplyStatusDecidesTheResult) {
    struct Case {
        const char* name;
        const char* oprn;
        json body;
        // nullopt means the call must succeed and return the canned body unchanged.
        std::optional<SdkError> error;
    };
    const json failing = {{"date", "20240102"}, {"time", "101010"}, {"code", 0}, {"count", 0}, {"erro", "1"},
                          {"cause", "查無資料"}};
    // A reply without TAStatus succeeds. A TAStatus with erro "1" becomes a response error
    // carrying its cause, except under BatXBFTXOrd with TASystem, which passes through. A null
    // TAStatus is a parse error.
    const Case cases[] = {
        {"no status block", "GetXBFTXOrd", {{"XBFTXORDS", {{"XBFTXORDS", json::array()}}}}, std::nullopt},
        {"failing status", "GetXBFTXOrd", {{"TAStatus", failing}}, SdkError::response("查無資料")},
        {"failing batch reply", "BatXBFTXOrd", {{"TAStatus", failing}, {"TASystem", {{"oprn", "BatXBFTXOrd"}}}},
         std::nullopt},
        {"status null", "GetXBFTXOrd", {{"TAStatus", nullptr}},
         SdkError::response_parse("invalid type: null, expected struct TAStatus")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // once makes the canned body answer only the next call to this operation.
        sim().control({{"cmd", "set_reply"}, {"oprn", c.oprn}, {"body", c.body}, {"once", true}});
        auto reply = method_call(*connector_, query(), c.oprn, "ICPXBF", false);
        if (!c.error) {
            ASSERT_TRUE(reply) << reply.error().debug();
            EXPECT_EQ(*reply, c.body);
        } else {
            ASSERT_FALSE(reply);
            ASSERT_NE(reply.error().get<SdkError>(), nullptr) << reply.error().debug();
            EXPECT_EQ(*reply.error().get<SdkError>(), *c.error);
        }
    }
}

TEST_F(GatewayMethodCall, WriterFailureSendsNothingButSpendsTheId) {
    auto written = method_call(*connector_, test::FailingWriter{}, "BatXBFTXOrd", "ICPXBF", true);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "modify price must use new_price");
    // The counter shows id 0 was taken, the empty registry shows it was removed, and the next
    // frame carrying "1" confirms the id was not reused.
    EXPECT_EQ(connector_->peek_request_counter(), 1u);
    EXPECT_EQ(connector_->call_registry()->size(), 0u);
    ASSERT_TRUE(method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false));
    EXPECT_EQ(wait_frames(1)[0]["header"]["_requestID"], "1");
}

TEST_F(GatewayMethodCall, ConnectionEndsWhileWaitingGivesConnectionClosedThenRefusalWithoutId) {
    // The simulator never answers this operation, so the call stays waiting until the connection
    // ends.
    sim().control({{"cmd", "set_scenario"}, {"name", "no_reply"}, {"options", {{"oprn", "GetXBFTXOrd"}}}});
    auto pending = std::async(std::launch::async, [&] { return method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false); });
    // Waiting for the frame ensures the call was sent and registered before the drop.
    wait_frames(1);
    sim().control({{"cmd", "drop"}});
    auto outcome = pending.get();
    ASSERT_NE(call_error(outcome), nullptr);
    EXPECT_EQ(*call_error(outcome), MethodCallError::ConnectionClosed);
    EXPECT_EQ(next_event(), Event::manual_disconnect());

    auto refused = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_NE(call_error(refused), nullptr);
    EXPECT_EQ(refused.error().text(), "Unable to make method calls because underlying connection is closed");
    // The counter stays at 1: the refused call took no id.
    EXPECT_EQ(connector_->peek_request_counter(), 1u);
}

// A wait on a thread with an interruption check: a reply still ends it (the check is asked only
// before sending and while nothing has come); once the check says so, the id is withdrawn (the
// late reply finds no call), the call fails with Interrupted, and the scope's next call is
// refused without an id.
TEST_F(GatewayMethodCall, InterruptedWaitWithdrawsItsIdAndLaterCallsOfTheScope) {
    // Statics are needed because the check is a captureless lambda turned into a plain function
    // pointer with +, which cannot capture locals.
    static std::atomic<int> asked{0};
    static std::atomic<int> interrupt_from{0};  // the ask from which the check says so; 0: never
    asked = 0;
    interrupt_from = 0;
    CallInterruption interruption(+[]() noexcept {
        const int nth = ++asked;
        // Counting every ask lets the test choose exactly which ask first reports an interruption.
        return interrupt_from != 0 && nth >= interrupt_from;
    });
    ASSERT_TRUE(method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false));
    EXPECT_FALSE(interruption.interrupted());

    sim().control({{"cmd", "set_scenario"}, {"name", "delay"}, {"options", {{"seconds", 1.0}, {"oprn", "GetXBFTXOrd"}}}});
    // After the first call, asked is some N. Ask N+1 comes before sending and returns false; ask
    // N+2 comes during the one-second delay and returns true.
    interrupt_from = asked + 2;  // not before sending: in the wait
    log::Capture capture;
    auto interrupted = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_NE(call_error(interrupted), nullptr) << (interrupted ? "a reply" : interrupted.error().debug());
    EXPECT_EQ(*call_error(interrupted), MethodCallError::Interrupted);
    EXPECT_TRUE(interruption.interrupted());
    // The interrupted call withdrew id 1, so nothing is left in the registry for the late reply to
    // find.
    EXPECT_EQ(connector_->call_registry()->size(), 0u);

    const int asked_before = asked;
    auto refused = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_NE(call_error(refused), nullptr);
    EXPECT_EQ(*call_error(refused), MethodCallError::Interrupted);
    EXPECT_EQ(connector_->peek_request_counter(), 2u);
    // The refused call consulted no check and took no id, so both the ask count and the request
    // counter are unchanged.
    EXPECT_EQ(asked.load(), asked_before);

    // The late reply of id "1" reaches no call.
    const auto warned = [&] {
        for (const auto& r : capture.entries()) {
            if (r.level == Level::Warn && r.message.rfind("duplicate requestID, 1 ", 0) == 0) return true;
        }
        return false;
    };
    // Polls up to 300 times 10 ms, three seconds, for the warning logged when the delayed reply
    // for id 1 arrives.
    for (int i = 0; i < 300 && !warned(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(warned());
}

// A check that has said so before the call sends (the call waited for the SDK's lock meanwhile):
// nothing is sent and no id is taken.
TEST_F(GatewayMethodCall, InterruptionBeforeSendingSendsNothing) {
    // Reports an interruption on the very first ask, which comes before sending.
    CallInterruption interruption(+[]() noexcept { return true; });
    auto refused = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_NE(call_error(refused), nullptr);
    EXPECT_EQ(*call_error(refused), MethodCallError::Interrupted);
    EXPECT_TRUE(interruption.interrupted());
    // Zero ids taken: the refusal happens before any id is assigned.
    EXPECT_EQ(connector_->peek_request_counter(), 0u);
    EXPECT_EQ(connector_->call_registry()->size(), 0u);
}

// The close handshake has started (and the simulator does not answer it), so the connector still
// counts as connected but the send fails: the id is spent and deregistered.
TEST_F(GatewayMethodCall, SendFailureDeregistersTheId) {
    // With the simulator not reading, the close handshake started next is never answered, so the
    // connection stays half-closed.
    sim().control({{"cmd", "stop_reading"}});
    connector_->connection()->shutdown();
    auto sent = method_call(*connector_, query(), "GetXBFTXOrd", "ICPXBF", false);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "WebSocket protocol error: Sending after closing is not allowed");
    EXPECT_EQ(connector_->peek_request_counter(), 1u);
    // The send failed after id 0 was taken, and the registry entry for it was removed.
    EXPECT_EQ(connector_->call_registry()->size(), 0u);
    sim().control({{"cmd", "resume_reading"}});
}

// Program log lines are Base64: decode them all.
std::string decoded_program_log(const std::filesystem::path& dir) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "log")) {
        std::ifstream in(entry.path());
        std::string line;
        // Only files whose names start with program.log. are Base64-decoded; a line that fails to
        // decode becomes "?", and other files are copied as they are.
        const bool program = entry.path().filename().string().rfind("program.log.", 0) == 0;
        while (std::getline(in, line)) text += (program ? base64::decode(line).value_or("?") : line) + "\n";
    }
    return text;
}

TEST_F(GatewayMethodCall, NoPasswordReachesALogFile) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "sdk-method-call-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then holds the created
    // directory's name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path previous = fs::current_path();
    // The logger is set up after this change of directory, and the lines are read back from
    // dir/log, so the log files land inside the temporary directory.
    fs::current_path(dir);
    ASSERT_TRUE(setup_logging(1)) << "this test installs the process's logger";
    auto reply = method_call(*connector_, test::LoginPassword{"A123456789", SecretText{"Pa55-w0rd!"}}, "AthMFAAUTHN",
                             "", false);
    ASSERT_TRUE(reply) << reply.error().text();
    const std::string logged = decoded_program_log(dir);
    fs::current_path(previous);
    // The password member is logged masked as "***" while the other keys appear in clear.
    EXPECT_NE(logged.find(R"([method call] = {"_oprn":"AthMFAAUTHN","_requestID":"0"}{"auca":0,"auin":"***","ptid":"A123456789"})"),
              std::string::npos)
        << logged;
    // The password must not appear anywhere in the decoded log, masked record or not.
    EXPECT_EQ(logged.find("Pa55-w0rd!"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sdk_core::gateway
