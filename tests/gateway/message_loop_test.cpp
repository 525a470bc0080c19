/*
 * Exercises the loop that turns a connection's incoming frames into listener notifications, events
 * and registry replies, without a real connection. The fixture builds a loop and plays the I/O
 * thread itself: it delivers TransportMessages to the loop's sink and calls wake. Every way the
 * loop ends sends manual_disconnect, or disconnect when a waiter has left, and clears the shared
 * is_connected flag. Log records are captured so the tests can check their wording, level and
 * target, and check that secrets never appear in them. sync() must follow sends whose effects are
 * only logged, because its reply is handled after every frame sent before it.
 */
#include "gateway/message_loop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/log.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;
using log::Level;
using transport::TransportMessage;

// This is the log target that the loop's own records are filed under.
constexpr std::string_view kTarget = "sdk_core::zelvo::ws_connector";
// kWait bounds waits for things that must happen; checks that something did not happen use
// try_recv after a sync instead.
constexpr auto kWait = 10s;  // bound for things that do happen

// The code is the string txen, or the string tten when txen is not a string. The message is the
// string txec, else the string ttec, else empty. For example {"txen":5,"tten":"E2","txec":"m"}
// gives "[E2]m", and no string code at all gives nullopt.
TEST(PushErrorText, CodeAndMessagePreferenceAndKinds) {
    struct Case {
        std::string_view name, body;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"txen and txec", R"({"txen":"E1","txec":"失敗","tten":"E2","ttec":"x"})", "[E1]失敗"},
        {"txen with ttec only", R"({"txen":"E1","ttec":"m2"})", "[E1]m2"},
        {"tten when txen is a number", R"({"txen":5,"tten":"E2","txec":"m"})", "[E2]m"},
        {"empty code counts", R"({"txen":"","txec":"m"})", "[]m"},
        {"no message", R"({"tten":"E2"})", "[E2]"},
        {"message of another kind is empty", R"({"txen":"E1","txec":3,"ttec":null})", "[E1]"},
        {"no code", R"({"txec":"m","txen":null})", std::nullopt},
        {"not an object", R"(["txen","E1"])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(push_error_text(json::parse(c.body)), c.text);
    }
}

// This is a complete order report with _oxtp 0, which decodes into an order record; its comm
// "A0001" is what order_no reads as.
constexpr std::string_view kOrderBody =
    R"({"_oxtp":0,"domn":1,"date":"20240115","lino":0,"sess":0,"txse":"00012","comp":6460,"sett":"9801234",)"
    R"("comm":"A0001","asty":0,"mark":"TAI","symb":"2330","losh":1,"txpt":0,"txpr":580.5,"txsh":1000,)"
    R"("txcn":0,"txst":10,"txtr":0,"ttpt":0,"txvp":581.0,"txun":1000,"txvs":1000,"txex":0,"txem":0,)"
    R"("ttov":1000,"ttor":580.5,"clor":"u","tttm":"093015123","txtm":"093000000","ttec":"","txec":"ok"})";
// This is a fill that decodes into a fill record; its fxse "F0001" becomes filled_no.
constexpr std::string_view kFillBody =
    R"({"date":"20240115","comp":6460,"sett":"9801234","comm":"A0001","symb":"2330","losh":2,"txtr":3,)"
    R"("txse":"00012","fxse":"F0001","agpr":35,"agsh":1000,"fxpr":35.5,"fxtm":"093015123"})";

// The topic is "TW.<code>", and only the part after the last dot picks the push's kind; the U key
// is what marks the frame as a push.
std::string push_frame(std::string_view code, std::string_view body) {
    return R"({"_c":"c","_t":"TW.)" + std::string(code) + R"(","U":"u"})" + std::string(body);
}
// The header has a string _requestID, which makes the frame a reply; the body follows with no
// separator.
std::string reply_frame(std::string_view id, std::string_view body) {
    return R"({"_requestID":")" + std::string(id) + R"(","Z":0,"_code":0})" + std::string(body);
}

// A message loop without a connection: the test plays the connection's I/O thread, delivering
// to the loop's sink and calling its wakes.
class MessageLoopTest : public ::testing::Test {
public:
    // The default time-out of 100 million seconds never fires during a test. Each call makes fresh
    // channels, so a test can start a new loop per case, while the registry and both flags carry
    // over between cases.
    void start(std::chrono::nanoseconds call_timeout = std::chrono::seconds(100'000'000)) {
        auto [control_tx, control_rx] = make_bounded_channel<StopRequest>(100);
        auto [event_tx, event_rx] = make_channel<records::Event>();
        auto [notify_tx, notify_rx] = make_channel<Notification>();
        control_ = std::move(control_tx);
        events_ = std::move(event_rx);
        notifications_ = std::move(notify_rx);
        auto loop = std::make_shared<MessageLoop>(MessageLoopContext{
            .control = std::move(control_rx),
            .events = std::move(event_tx),
            .notifications = std::move(notify_tx),
            .connection_id = std::nullopt,
            .call_timeout = call_timeout,
            .registry = registry_,
            .connection = nullptr,
            .is_connected = is_connected_,
            .is_login = is_login_,
            .finished = nullptr,
        });
        // The sink must be taken before start; send() and wake go through it, so neither may run
        // before start().
        sink_ = loop->sink();
        loop->start(nullptr);
    }

    // deliver returns false once the loop has ended, and the ASSERT turns a refused frame into a
    // test failure.
    void send(TransportMessage message) { ASSERT_TRUE(sink_->deliver(std::move(message))); }
    void send_text(std::string text) { send(TransportMessage::make_text(std::move(text))); }
    // A reply the loop must handle before anything sent after it: proves earlier frames are done.
    void sync() {
        // The call is registered before its reply is sent, so the reply has a waiter. Frames are
        // handled in order, so once this reply arrives every earlier frame has been handled.
        ReplyReceiver receiver = registry_->register_call("sync");
        send_text(reply_frame("sync", "{}"));
        ASSERT_TRUE(receiver.receive_for(kWait).has_value());
    }
    Notification next_notification() {
        auto n = notifications_.recv_for(kWait);
        EXPECT_TRUE(n.has_value());
        // On a time-out the EXPECT records the failure, and an Event notification is returned so
        // that the caller's std::get of another kind throws instead of reading nothing.
        return n ? std::move(*n) : Notification{Notification::Event{records::Event::error()}};
    }
    // This returns nullopt after kWait, so a comparison with an expected event fails rather than
    // blocks.
    std::optional<records::Event> next_event() {
        auto e = events_.recv_for(kWait);
        if (!e) return std::nullopt;
        return std::move(*e);
    }

    log::Capture capture_;
    std::shared_ptr<WaitingCallRegistry> registry_ = std::make_shared<WaitingCallRegistry>();
    // The loop clears this flag when it ends; the tests restore it to true before each restart.
    std::shared_ptr<std::atomic<bool>> is_connected_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> is_login_ = std::make_shared<std::atomic<bool>>(false);
    // Sending on this end, or dropping it, asks the loop to stop.
    Sender<StopRequest> control_;
    std::shared_ptr<transport::TransportSink> sink_;
    Receiver<records::Event> events_;
    Receiver<Notification> notifications_;
};

// Sent in this order: an order with _oxtp 0, one with _oxtp 20, a fill, a fill carrying error
// codes, and an _oxtp 90 order with an empty tten. They must come out as Order, OrderChanged,
// Filled, Filled with text, and Order with text.
TEST_F(MessageLoopTest, PushesBecomeNotificationsInOrder) {
    start();
    send_text(push_frame("XBFTXORD", kOrderBody));
    json changed = json::parse(kOrderBody);
    changed["_oxtp"] = 20;
    send_text(push_frame("XBFTXORD", changed.dump()));
    send_text(push_frame("XBFTXFIL", kFillBody));
    send_text(push_frame("XBFTXFIL", R"({"txen":"E9","ttec":"拒絕"})"));
    send_text(push_frame("XBFTXORD", R"({"_oxtp":90,"tten":"","txec":"m"})"));

    auto order = std::get<Notification::Order>(next_notification().kind);
    EXPECT_EQ(order.text, std::nullopt);
    ASSERT_TRUE(order.record);
    EXPECT_EQ(order.record->order_no, "A0001");
    auto change = std::get<Notification::OrderChanged>(next_notification().kind);
    ASSERT_TRUE(change.record);
    EXPECT_EQ(change.record->function_type, 20);
    auto fill = std::get<Notification::Filled>(next_notification().kind);
    ASSERT_TRUE(fill.record);
    EXPECT_EQ(fill.record->filled_no, "F0001");
    // A push that carries error codes gives only the "[code]message" text and no record; the empty
    // tten still counts as a code, giving "[]m".
    auto refused_fill = std::get<Notification::Filled>(next_notification().kind);
    EXPECT_EQ(refused_fill.text, "[E9]拒絕");
    EXPECT_FALSE(refused_fill.record);
    auto refused_order = std::get<Notification::Order>(next_notification().kind);
    EXPECT_EQ(refused_order.text, "[]m");
    EXPECT_FALSE(refused_order.record);

    // Each decoded push is logged at Info under "notify", with a tag that depends on its kind.
    EXPECT_TRUE(capture_.contains(Level::Info, "notify", "[notify] body=" + json::parse(kOrderBody).dump()));
    EXPECT_TRUE(capture_.contains(Level::Info, "notify", "[notify order_change] body=" + changed.dump()));
    EXPECT_TRUE(capture_.contains(Level::Info, "notify", "[notify filled] body=" + json::parse(kFillBody).dump()));
}

// None of these frames yields a notification: a reply whose body is not JSON, a fill that does not
// decode, a system frame, a calendar push, a push with an unknown code, a header with no known
// keys, and a reply nobody waits for.
TEST_F(MessageLoopTest, FramesThatSendNothingAndTheLoopGoesOn) {
    start();
    const std::string unreadable = R"({"_requestID":"1","Z":0,"_code":0} not json)";
    const std::string undecodable_fill = push_frame("XBFTXFIL", R"({"date":1})");
    send_text(unreadable);
    send_text(undecodable_fill);
    send_text(R"({"_c":"c","_t":"t","Z":0,"_code":0,"_time":"t"})"
              "\n"
              R"({"s":"系統"})");
    send_text(push_frame("NGCCALND", R"({"domn":1,"sbdm":0,"lino":0,"mark":"M","sess":1})"));
    send_text(push_frame("ABCDEFGH", R"({"b":1})"));
    send_text(R"({}{"o":1})");
    // With no waiter for 77, the registry logs its duplicate requestID warning and drops the
    // reply.
    send_text(reply_frame("77", R"({"late":true})"));  // nobody waits for 77
    sync();

    EXPECT_FALSE(notifications_.try_recv().has_value());
    const std::string unrecognised = "Incoming message isn't recognised as event or method response: ";
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, unrecognised + unreadable));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, unrecognised + undecodable_fill));
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + unreadable));
    EXPECT_TRUE(capture_.contains(Level::Info, "notify", R"([notify] systen body={"s":"系統"})"));
    EXPECT_TRUE(capture_.contains(Level::Warn, kTarget, R"([ws system body]{"s":"系統"})"));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, R"(notify else {"b":1}, need to handle)"));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, R"(ws else body = {"o":1})"));
    EXPECT_TRUE(capture_.contains(Level::Warn, "sdk_core::transport::waiting_call_registry",
                                  R"(duplicate requestID, 77 Raw(Object {"late": Bool(true)}))"));
    // A calendar push may appear only in Debug records, which are the raw frame log.
    for (const auto& entry : capture_.entries()) {
        EXPECT_FALSE(entry.message.find("NGCCALND") != std::string::npos && entry.level != Level::Debug)
            << "calendar pushes leave no record: " << entry.message;
    }
    // None of these frames ends the loop.
    EXPECT_TRUE(is_connected_->load());
}

// The frame stops before its closing brace, so it cannot be read as JSON. Masking still starts at
// the first secret key, auin, and everything from there on becomes "***", as masked shows.
TEST_F(MessageLoopTest, IncomingFramesAreLoggedWithSecretsMasked) {
    start();
    // An echoed login request, cut short: logged as received and as unrecognised, from its first
    // secret key on masked.
    send_text(R"({"_oprn":"AthMFAAUTHN","_requestID":"x"}{"auin":"hunter2","id":"A1")");
    sync();
    const std::string masked = R"({"_oprn":"AthMFAAUTHN","_requestID":"x"}{"***)";
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + masked));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget,
                                  "Incoming message isn't recognised as event or method response: " + masked));
    for (const auto& entry : capture_.entries()) {
        EXPECT_EQ(entry.message.find("hunter2"), std::string::npos) << entry.message;
    }
}

// However a frame spells its keys, the token that the caller reads and an order signature never
// show in a record, and a frame without secrets is logged as it came, escapes and spacing included.
TEST_F(MessageLoopTest, SecretsAreMaskedByTheKeysAsRead) {
    start();
    ReplyReceiver token_call = registry_->register_call("5");
    const std::string token_reply = reply_frame("5", R"({ "XPS\u0041UTHN" : {"au\u0074h":"TOKEN1"} })");
    send_text(token_reply);
    auto reply = token_call.receive_for(kWait);
    ASSERT_TRUE(reply && *reply);
    // The waiting caller still gets the real token; only the log records are masked.
    EXPECT_EQ((**reply)["XPSAUTHN"]["auth"], "TOKEN1");

    send_text(R"({"_c":"c","_t":"t","Z":0,"_code":0,"_time":"t"}{"XPS\u0041UTHN":{"auth":"TOKEN2"}})");
    send_text(push_frame("ABCDEFGH", R"({"XPSAUTHN":{"au\u0074h":"TOKEN3"}})"));
    send_text(R"({"_oprn":"Ath\u0050WDAUTHN"}{"au\u0069n":"TOKEN4","b":1})");
    // A body that does not decode as a fill is logged unrecognised and must still be masked.
    send_text(push_frame("XBFTXFIL", R"({"XPSAUTHN":{"auth":"TOKEN5"}})"));  // does not decode as a fill
    send_text(reply_frame("77", R"({"XPSAUTHN":{"au\u0074h":"TOKEN6"}})"));  // nobody waits for 77
    // Signed orders echoed back: a reply nobody waits for, a push, a frame cut short.
    send_text(reply_frame("79", R"({"_si\u0067n":"TOKEN7","symb":"2330"})"));
    send_text(push_frame("ABCDEFGH", R"({"_sign":"TOKEN8"})"));
    send_text(R"({"_oprn":"SetXBFTXOrd","_requestID":"x"}{"_sign":"TOKEN9")");
    // This frame has no secret key: its escape and leading space stay as they came, and "auth" as
    // a value is not masked.
    const std::string plain = reply_frame("78", R"( {"s":"\u7cfb","note":"auth"})");
    send_text(plain);
    sync();

    for (const auto& entry : capture_.entries()) {
        EXPECT_EQ(entry.message.find("TOKEN"), std::string::npos) << entry.message;
    }
    // In the frame record the escaped key spelling is kept and only the secret value becomes
    // "***".
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget,
                                  "[ws response body]" + reply_frame("5", R"({ "XPS\u0041UTHN" : {"au\u0074h":"***"} })")));
    EXPECT_TRUE(capture_.contains(Level::Warn, kTarget, R"([ws system body]{"XPSAUTHN":{"auth":"***"}})"));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, R"(ws else body = {"auin":"***","b":1})"));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, R"(notify else {"XPSAUTHN":{"auth":"***"}}, need to handle)"));
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + plain));
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget,
                                  "[ws response body]" + reply_frame("79", R"({"_si\u0067n":"***","symb":"2330"})")));
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget, R"(notify else {"_sign":"***"}, need to handle)"));
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget,
                                  R"([ws response body]{"_oprn":"SetXBFTXOrd","_requestID":"x"}{"***)"));
}

// Replies nobody waits for, a gateway echoing a login's secrets in them: whatever the header
// names and however deep the secrets sit, the frame record and the registry's warning mask them.
TEST_F(MessageLoopTest, SecretsInRepliesNobodyWaitsForAreMaskedInEveryRecord) {
    // Each case gives the frame as sent, its masked frame record, and the registry's masked
    // warning.
    start();
    const struct {
        std::string_view name;
        std::string frame, logged, warning;
    } cases[] = {
        {"login reply naming its function code",
         R"({"_oprn":"AthMFAAUTHN","_requestID":"88","Z":0,"_code":0}{"auin":"SECRET1","auth":"SECRET2","ptid":"A1"})",
         R"({"_oprn":"AthMFAAUTHN","_requestID":"88","Z":0,"_code":0}{"auin":"***","auth":"***","ptid":"A1"})",
         R"(duplicate requestID, 88 Raw(Object {"auin": String("***"), "auth": String("***"), "ptid": String("A1")}))"},
        {"login reply without function code", reply_frame("89", R"({"auin":"SECRET3","XPSAUTHN":{"auth":"SECRET4"}})"),
         reply_frame("89", R"({"auin":"***","XPSAUTHN":{"auth":"***"}})"),
         R"(duplicate requestID, 89 Raw(Object {"XPSAUTHN": Object {"auth": String("***")}, "auin": String("***")}))"},
        {"secrets nested in an echo", reply_frame("90", R"({"echo":[{"_sign":"SECRET5","p":{"auin":"SECRET6"}}]})"),
         reply_frame("90", R"({"echo":[{"_sign":"***","p":{"auin":"***"}}]})"),
         R"(duplicate requestID, 90 Raw(Object {"echo": Array [Object {"_sign": String("***"), "p": Object {"auin": String("***")}}]}))"},
    };
    // No call is registered for 88, 89 or 90, so each reply goes to the registry's warning path.
    for (const auto& c : cases) send_text(c.frame);
    sync();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + c.logged));
        EXPECT_TRUE(capture_.contains(Level::Warn, "sdk_core::transport::waiting_call_registry", c.warning));
    }
    for (const auto& entry : capture_.entries()) {
        EXPECT_EQ(entry.message.find("SECRET"), std::string::npos) << entry.message;
    }
}

// Whether the reply's body reads or not.
TEST_F(MessageLoopTest, ReplyForAWaiterThatLeftEndsTheLoopAndCancelsTheOthers) {
    // The same scenario runs with a body that reads and with one that does not; the flag and the
    // capture are reset because each run starts a new loop on the shared state.
    for (const std::string_view body : {"{}", "hello"}) {
        SCOPED_TRACE(body);
        capture_.clear();
        is_connected_->store(true);
        start();
        is_login_->store(true);
        { ReplyReceiver gone = registry_->register_call("1"); }
        // The receiver for "1" was dropped when its block ended, so only "2" still has a live
        // waiter when the reply for "1" comes in.
        ReplyReceiver waiting = registry_->register_call("2");
        send_text(reply_frame("1", body));

        // A reply whose waiter has gone ends the loop with disconnect, not manual_disconnect, and
        // the remaining waiter is failed with ConnectionClosed.
        EXPECT_EQ(next_event(), records::Event::disconnect());
        EXPECT_FALSE(is_connected_->load());
        auto outcome = waiting.receive_for(kWait);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        ASSERT_NE(outcome->error().get<MethodCallError>(), nullptr) << outcome->error().debug();
        EXPECT_EQ(*outcome->error().get<MethodCallError>(), MethodCallError::ConnectionClosed);
        EXPECT_TRUE(capture_.contains(Level::Warn, kTarget, "The zelvo caller registered a call but then closed its receiving channel"));
        EXPECT_TRUE(capture_.contains(Level::Info, kTarget, "Shutting down message handling loop, send event to handler"));
    }
}

// A reply whose header reads but whose body does not fails its call at once with the JSON
// reader's text; the frame is logged as before and the loop reads on.
TEST_F(MessageLoopTest, AReplyWhoseBodyDoesNotReadFailsItsCallAndTheLoopGoesOn) {
    // Error positions count from the start of the whole frame. The reply header here is 34 bytes,
    // so "hello" begins at column 35.
    start();
    const struct {
        std::string_view name;
        std::string frame, reason;
    } cases[] = {
        {"body cut inside an object", reply_frame("1", R"({"XBFTXORD":{"comp":)"),
         "EOF while parsing a value at line 1 column 54"},
        {"bare word", reply_frame("1", "hello"), "expected value at line 1 column 35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Id "1" can be registered again in each case because the previous case's reply already
        // took the earlier call.
        ReplyReceiver waiting = registry_->register_call("1");
        send_text(c.frame);
        auto outcome = waiting.receive_for(kWait);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->has_value());
        const auto* error = outcome->error().get<records::SdkError>();
        ASSERT_NE(error, nullptr) << outcome->error().debug();
        EXPECT_EQ(*error, records::SdkError::response_parse(c.reason));
        // The user-facing text wraps the reader's reason in a fixed message.
        EXPECT_EQ(outcome->error().text(), "回傳格式解析失敗, 原因 " + c.reason + " 請洽所屬營業員");
        EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + c.frame));
        EXPECT_TRUE(capture_.contains(Level::Error, kTarget,
                                      "Incoming message isn't recognised as event or method response: " + c.frame));
    }
    // Nobody waits for 77: dropped after the registry's warning, as a readable reply would be.
    send_text(reply_frame("77", "hello"));
    // The sync waits until the dropped reply has been handled before the warning is checked.
    sync();
    // Here the column is 36, because the id "77" makes the header one byte longer than with "1".
    EXPECT_TRUE(capture_.contains(Level::Warn, "sdk_core::transport::waiting_call_registry",
                                  R"(duplicate requestID, 77 ResponseParseError { err: "expected value at line 1 column 36" })"));
    EXPECT_TRUE(is_connected_->load());
    // Every registered call has received its outcome, so the registry is empty.
    EXPECT_EQ(registry_->size(), 0u);
}

// A gateway that cuts a UTF-16 text between the halves of a character: the push still reaches
// the listener, the lone half read as U+FFFD.
TEST_F(MessageLoopTest, PushesWithLoneSurrogateEscapesReachTheListener) {
    // clor and txec are removed from the order before the surrogate versions are added, so the
    // same key does not appear twice.
    start();
    const std::string fffd = "\xEF\xBF\xBD";
    json order = json::parse(kOrderBody);
    order.erase("clor");
    order.erase("txec");
    std::string order_text = order.dump();
    order_text.insert(1, R"("clor":"u\ud83d","txec":"\uDC00\ud83d\ude00",)");
    json fill = json::parse(kFillBody);
    std::string fill_text = fill.dump();
    fill_text.insert(1, R"("clor":"\ud83d",)");
    send_text(push_frame("XBFTXORD", order_text));
    send_text(push_frame("XBFTXFIL", fill_text));
    send_text(push_frame("XBFTXFIL", R"({"txen":"E\ud83d","txec":"m"})"));

    auto pushed_order = std::get<Notification::Order>(next_notification().kind);
    ASSERT_TRUE(pushed_order.record);
    // user_def is read from clor and error_message from txec, as these expectations show.
    EXPECT_EQ(pushed_order.record->user_def, "u" + fffd);
    EXPECT_EQ(pushed_order.record->error_message, fffd + "\xF0\x9F\x98\x80");
    auto pushed_fill = std::get<Notification::Filled>(next_notification().kind);
    ASSERT_TRUE(pushed_fill.record);
    EXPECT_EQ(pushed_fill.record->user_def, fffd);
    auto refused_fill = std::get<Notification::Filled>(next_notification().kind);
    EXPECT_EQ(refused_fill.text, "[E" + fffd + "]m");
    // The frame is logged as it came.
    EXPECT_TRUE(capture_.contains(Level::Debug, kTarget, "[ws response body]" + push_frame("XBFTXFIL", fill_text)));
}

// All four ways out must give manual_disconnect, clear is_connected, and leave their own record.
TEST_F(MessageLoopTest, EveryWayOutEndsWithTheSameExit) {
    struct Case {
        std::string_view name;
        std::function<void(MessageLoopTest&)> end;
        Level level;
        std::string_view record;
    };
    // A stop request, or a dropped control sender, is only noticed when the next frame arrives, so
    // both cases send one.
    const Case cases[] = {
        {"stop request", [](MessageLoopTest& t) { ASSERT_TRUE(t.control_.send({})); t.send_text("{}{}"); },
         Level::Info, "Transport incoming message loop received shutdown message"},
        {"control sender replaced", [](MessageLoopTest& t) { t.control_.reset(); t.send_text("{}{}"); },
         Level::Info, "Transport incoming message loop received shutdown message"},
        {"shutdown from the connection", [](MessageLoopTest& t) { t.send(TransportMessage::shutdown()); },
         Level::Info, "Received shutdown message inner"},
        {"transport without senders", [](MessageLoopTest& t) { t.sink_.reset(); },
         Level::Error, "Transport loop got disconnected from WS's sender (Chrome #None)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        is_connected_->store(true);
        capture_.clear();
        start();
        c.end(*this);
        EXPECT_EQ(next_event(), records::Event::manual_disconnect());
        EXPECT_FALSE(is_connected_->load());
        EXPECT_TRUE(capture_.contains(c.level, kTarget, c.record));
    }
}

// The wakes the connection's I/O thread makes: each returns the end of the call time-out since
// the start or the last message, and the first one at or after it ends the loop.
TEST_F(MessageLoopTest, NoMessageForTheCallTimeOutEndsTheLoop) {
    const auto before_start = std::chrono::steady_clock::now();
    start(200ms);
    // The first wake gives start + 200ms: at least before_start + 200ms and at most now + 200ms.
    const auto first = sink_->wake();
    ASSERT_TRUE(first.has_value());
    EXPECT_GE(*first, before_start + 200ms);
    EXPECT_LE(*first, std::chrono::steady_clock::now() + 200ms);

    const auto before_message = std::chrono::steady_clock::now();
    // Any message pushes the deadline back, and pong_missed is also forwarded as an event.
    send(TransportMessage::pong_missed());
    EXPECT_EQ(next_event(), records::Event::pong_missed());
    const auto moved = sink_->wake();
    ASSERT_TRUE(moved.has_value()) << "a message puts the time-out off";
    EXPECT_GE(*moved, before_message + 200ms);

    std::this_thread::sleep_until(*moved);
    // The first wake at or after the deadline gives nullopt and ends the loop, which then logs the
    // time-out and refuses further frames.
    EXPECT_EQ(sink_->wake(), std::nullopt);
    EXPECT_EQ(next_event(), records::Event::manual_disconnect());
    EXPECT_FALSE(is_connected_->load());
    EXPECT_TRUE(capture_.contains(Level::Error, kTarget,
                                  "Transport loop got a timeout while listening for messages (Chrome #None)"));
    EXPECT_FALSE(sink_->deliver(TransportMessage::make_text("{}{}")));
}

TEST_F(MessageLoopTest, ACallTimeOutBeyondTheClockMeansNoLimit) {
    // A time-out that cannot be added to the clock means no limit: wake gives nullopt, yet the
    // loop goes on, as the sync and the unchanged flag show.
    start(std::chrono::nanoseconds::max());
    EXPECT_EQ(sink_->wake(), std::nullopt);
    sync();
    EXPECT_TRUE(is_connected_->load());
}

TEST_F(MessageLoopTest, UndeliveredNotificationsAndEventsAreLogged) {
    start();
    // Replacing the receivers drops the listener ends, so every send from the loop fails. The loop
    // logs each failure and keeps going; both the _oxtp 0 and _oxtp 15 pushes give "send order
    // response error".
    notifications_ = Receiver<Notification>();
    events_ = Receiver<records::Event>();
    send_text(push_frame("XBFTXORD", R"({"_oxtp":0,"txen":"E"})"));
    send_text(push_frame("XBFTXORD", R"({"_oxtp":15,"txen":"E"})"));
    send_text(push_frame("XBFTXFIL", R"({"txen":"E"})"));
    send(TransportMessage::pong_missed());
    // shutdown ends the loop, and its disconnect event then also fails to send and is logged.
    send(TransportMessage::shutdown());
    auto count = [&](std::string_view text) {
        std::size_t n = 0;
        for (const auto& e : capture_.entries()) n += e.level == Level::Error && e.message == text;
        return n;
    };
    EXPECT_EQ(count("send order response error"), 2u);
    EXPECT_EQ(count("send filled response error"), 1u);
    EXPECT_EQ(count("Pong missed event send error"), 1u);
    EXPECT_EQ(count("disconnect event send error"), 1u);
}

// The loop takes messages before it starts (the connector's settle time) and handles them in
// order once started; once ended it refuses them, as a channel without receiver does.
TEST(MessageLoop, QueuesUntilStartedAndRefusesAfterTheEnd) {
    log::Capture capture;
    auto registry = std::make_shared<WaitingCallRegistry>();
    auto is_connected = std::make_shared<std::atomic<bool>>(true);
    auto [control_tx, control_rx] = make_bounded_channel<StopRequest>(100);
    auto [event_tx, event_rx] = make_channel<records::Event>();
    auto [notify_tx, notify_rx] = make_channel<Notification>();
    auto loop = std::make_shared<MessageLoop>(MessageLoopContext{
        .control = std::move(control_rx),
        .events = std::move(event_tx),
        .notifications = std::move(notify_tx),
        .connection_id = std::nullopt,
        .call_timeout = std::chrono::seconds(100'000'000),
        .registry = registry,
        .connection = nullptr,
        .is_connected = is_connected,
        .is_login = nullptr,
        .finished = nullptr,
    });
    auto sink = loop->sink();
    // The call is registered before start so the queued reply has a waiter once handling begins.
    ReplyReceiver waiting = registry->register_call("5");
    ASSERT_TRUE(sink->deliver(TransportMessage::make_text(push_frame("XBFTXFIL", R"({"txen":"E1"})"))));
    ASSERT_TRUE(sink->deliver(TransportMessage::make_text(reply_frame("5", R"({"n":5})"))));
    ASSERT_TRUE(sink->deliver(TransportMessage::pong_missed()));
    // Frames delivered before start are only queued: no notification yet, and the waiter has
    // nothing.
    EXPECT_FALSE(notify_rx.try_recv().has_value()) << "nothing is handled before the start";
    EXPECT_FALSE(waiting.try_receive().has_value());

    // start handles the queued frames in delivery order before it returns, so the try_recv checks
    // need no waiting.
    loop->start(nullptr);
    auto fill = notify_rx.try_recv();
    ASSERT_TRUE(fill.has_value());
    EXPECT_EQ(std::get<Notification::Filled>(fill->kind).text, "[E1]");
    auto reply = waiting.try_receive();
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ(**reply, json::parse(R"({"n":5})"));
    EXPECT_EQ(event_rx.try_recv(), records::Event::pong_missed());

    // The stop request is seen when the next frame is delivered; that frame is still handled, and
    // then the loop ends.
    ASSERT_TRUE(control_tx.send({}));
    ASSERT_TRUE(sink->deliver(TransportMessage::make_text(push_frame("XBFTXFIL", R"({"txen":"E2"})"))));
    EXPECT_TRUE(notify_rx.try_recv().has_value()) << "the message that meets the stop request is still handled";
    EXPECT_EQ(event_rx.try_recv(), records::Event::manual_disconnect());
    EXPECT_FALSE(is_connected->load());
    // After the end, deliver refuses frames and nothing more reaches the listener.
    EXPECT_FALSE(sink->deliver(TransportMessage::make_text(push_frame("XBFTXFIL", R"({"txen":"E3"})"))));
    EXPECT_FALSE(notify_rx.try_recv().has_value());
    // The ended loop has let its channel ends go: the listener side sees no sender left.
    EXPECT_EQ(notify_rx.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(event_rx.try_recv().error(), RecvError::Disconnected);
}

}  // namespace
}  // namespace sdk_core::gateway
