/*
 * Tests WaitingCallRegistry, which pairs request ids with ReplyReceivers. register_call hands out
 * a receiver, resolve_call or fail_call delivers one outcome and removes the id, and
 * cancel_outstanding_calls sends ConnectionClosed to each live waiter while keeping the entries. A
 * delivery for an id with no entry is logged as a duplicate and still returns true; delivery to a
 * dropped receiver returns false. Also covers json_debug_text, whose form the registry's log lines
 * show, and the texts of MethodCallError.
 */
#include "gateway/waiting_call_registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.hpp"
#include "gateway/json_debug.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;
using log::Level;

// Log target the registry writes under, matched by the captures below.
constexpr std::string_view kTarget = "sdk_core::transport::waiting_call_registry";

// "none", "body <compact JSON>" or "error <name>": what a waiter got.
std::string got(const std::optional<ReplyOutcome>& outcome) {
    // An empty outer optional means nothing arrived; otherwise the inner result is either a body
    // or an error shown by its debug name.
    if (!outcome) return "none";
    if (*outcome) return "body " + (**outcome).dump();
    return "error " + outcome->error().debug();
}

// Debug text names each value's kind. Keys come out sorted, strings are shown escaped, 12.0 keeps
// its fraction, and the largest unsigned 64-bit value prints exactly.
TEST(JsonDebugText, NamesEveryValueByItsKind) {
    const json value = json::parse(
        R"({"b":[1,-2,1.5,true,null],"a":"x\"\n中","c":{},"d":[],"e":18446744073709551615,"f":12.0})");
    EXPECT_EQ(json_debug_text(value),
              R"(Object {"a": String("x\"\n中"), "b": Array [Number(1), Number(-2), Number(1.5), Bool(true), Null], )"
              R"("c": Object {}, "d": Array [], "e": Number(18446744073709551615), "f": Number(12.0)})");
}

TEST(WaitingCallRegistry, ReplyReachesItsWaiterOnceAndARepeatIsReportedAsDuplicate) {
    log::Capture capture;
    WaitingCallRegistry registry;
    ReplyReceiver first = registry.register_call("0");
    ReplyReceiver second = registry.register_call("1");

    // The waiter blocks until the reply comes from another thread.
    std::thread loop([&] { ASSERT_TRUE(registry.resolve_call("1", json{{"n", 12}})); });
    // A bounded wait, so a lost reply fails the test instead of hanging it.
    auto outcome = second.receive_for(10s);
    loop.join();
    EXPECT_EQ(got(outcome), R"(body {"n":12})");
    // The other receiver stays empty and its id stays registered, hence a size of 1.
    EXPECT_EQ(got(first.try_receive()), "none");
    EXPECT_EQ(registry.size(), 1u);

    // The first reply removed id 1, so a second reply finds no entry: it returns true, reaches
    // nobody and is logged as a warning.
    EXPECT_TRUE(registry.resolve_call("1", json{{"n", 13}}));
    EXPECT_EQ(got(second.try_receive()), "none");
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, R"(duplicate requestID, 1 Raw(Object {"n": Number(13)}))"));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, R"(registered "0")"));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, R"(Resolving call: Raw(Object {"n": Number(12)}))"));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, R"(response callid: "1")"));
}

TEST(WaitingCallRegistry, AnUnmatchedTokenReplyIsLoggedWithTheTokenMasked) {
    log::Capture capture;
    WaitingCallRegistry registry;
    // Nothing is registered under 42, so this takes the duplicate path, whose log line must show
    // the auth value as *** rather than the text sent.
    EXPECT_TRUE(registry.resolve_call("42", json::parse(R"({"XPSAUTHN":{"auth":"TOPSECRET"}})")));
    for (const auto& entry : capture.entries()) EXPECT_EQ(entry.message.find("TOPSECRET"), std::string::npos);
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget,
                                 R"(duplicate requestID, 42 Raw(Object {"XPSAUTHN": Object {"auth": String("***")}}))"));
}

TEST(WaitingCallRegistry, RegisteringAnIdAgainLeavesTheFirstReceiverWithoutReplies) {
    WaitingCallRegistry registry;
    ReplyReceiver old_receiver = registry.register_call("5");
    // Registering the same id again replaces the entry, so the reply goes to the newer receiver
    // and the older one never hears.
    ReplyReceiver new_receiver = registry.register_call("5");
    ASSERT_TRUE(registry.resolve_call("5", json("body")));
    EXPECT_EQ(got(new_receiver.try_receive()), R"(body "body")");
    EXPECT_EQ(got(old_receiver.receive_for(20ms)), "none");
    // The replaced receiver is no longer in the registry, so cancelling does not reach it either.
    registry.cancel_outstanding_calls();
    EXPECT_EQ(got(old_receiver.try_receive()), "none");
}

TEST(WaitingCallRegistry, ReplyForAWaiterThatGaveUpIsASendErrorAndRemovesTheId) {
    WaitingCallRegistry registry;
    {
        ReplyReceiver receiver = registry.register_call("3");
        EXPECT_EQ(got(receiver.receive_for(1ms)), "none");  // the call times out and lets go
    }
    // Sending to the dropped receiver fails: resolve_call returns false and removes the id.
    EXPECT_FALSE(registry.resolve_call("3", json(1)));
    EXPECT_EQ(registry.size(), 0u);
}

TEST(WaitingCallRegistry, CancellingTellsEveryWaiterOnceAndKeepsTheEntries) {
    log::Capture capture;
    WaitingCallRegistry registry;
    // Cancelling an empty registry still logs its one trace line and nothing else.
    registry.cancel_outstanding_calls();
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "Cancelling outstanding method calls"));

    ReplyReceiver a = registry.register_call("1");
    ReplyReceiver b = registry.register_call("2");
    { ReplyReceiver gone = registry.register_call("3"); }
    capture.clear();
    registry.cancel_outstanding_calls();
    // Each live waiter gets exactly one ConnectionClosed; a second try finds nothing.
    for (ReplyReceiver* r : {&a, &b}) {
        EXPECT_EQ(got(r->try_receive()), "error ConnectionClosed");
        EXPECT_EQ(got(r->try_receive()), "none");
    }
    // Cancelling only notifies, so all three ids stay registered.
    EXPECT_EQ(registry.size(), 3u);
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, R"(Telling waiting method call "2" that the connection closed)"));
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget,
                                 R"(Couldn't send ConnectionClosed to waiting method call: "3" because SendError { .. })"));
    // A cancelled waiter that has gone makes a later reply a send error.
    EXPECT_FALSE(registry.resolve_call("3", json(1)));
    // Id 1 was cancelled but its receiver still lives, so a reply still returns true.
    EXPECT_TRUE(registry.resolve_call("1", json(1)));
}

// A reply whose body does not read: its error takes the body's place, with the same outcomes.
TEST(WaitingCallRegistry, AFailedCallGetsItsErrorLikeABody) {
    log::Capture capture;
    WaitingCallRegistry registry;
    ReplyReceiver receiver = registry.register_call("4");
    // fail_call delivers an error outcome and removes the id, just as resolve_call does with a
    // body.
    EXPECT_TRUE(registry.fail_call("4", Error::message("unreadable")));
    auto outcome = receiver.try_receive();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().text(), "unreadable");
    EXPECT_EQ(registry.size(), 0u);

    // A second failure for the same id finds no entry, so it is logged as a duplicate with the
    // error shown as quoted text, and it returns true.
    EXPECT_TRUE(registry.fail_call("4", Error::message("again")));
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, R"(duplicate requestID, 4 "again")"));
    { ReplyReceiver gone = registry.register_call("5"); }
    EXPECT_FALSE(registry.fail_call("5", Error::message("late")));
    EXPECT_EQ(registry.size(), 0u);
}

TEST(WaitingCallRegistry, DeregisteredIdIsNotResolved) {
    log::Capture capture;
    WaitingCallRegistry registry;
    ReplyReceiver receiver = registry.register_call("8");
    // Deregistering removes the id without telling the receiver, so a later reply is treated as a
    // duplicate and the receiver stays empty.
    registry.deregister_call("8");
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_TRUE(registry.resolve_call("8", json(1)));
    EXPECT_EQ(got(receiver.try_receive()), "none");
    EXPECT_TRUE(capture.contains(Level::Trace, kTarget, "Deregistering call"));
}

TEST(WaitingCallRegistry, AnUnrepresentableTimeOutWaitsWithoutLimit) {
    WaitingCallRegistry registry;
    ReplyReceiver receiver = registry.register_call("0");
    std::thread loop([&] {
        std::this_thread::sleep_for(20ms);
        registry.cancel_outstanding_calls();
    });
    // Adding nanoseconds::max() to the current clock time would overflow, yet receive_for must
    // still wait, here until the other thread cancels after 20 ms.
    auto outcome = receiver.receive_for(std::chrono::nanoseconds::max());
    loop.join();
    EXPECT_EQ(got(outcome), "error ConnectionClosed");
}

TEST(MethodCallError, TextsOfEveryValue) {
    EXPECT_EQ(display_text(MethodCallError::ConnectionClosed),
              "Unable to make method calls because underlying connection is closed");
    EXPECT_EQ(debug_text(MethodCallError::ConnectionClosed), "ConnectionClosed");
    EXPECT_EQ(display_text(MethodCallError::Timeout), "The event waited for never came");
    EXPECT_EQ(debug_text(MethodCallError::Timeout), "Timeout");
    EXPECT_EQ(display_text(MethodCallError::Interrupted), "The wait for the reply was interrupted");
    EXPECT_EQ(debug_text(MethodCallError::Interrupted), "Interrupted");
    // Error::from wraps the enum, so get<MethodCallError> recovers the same value.
    const Error e = Error::from(MethodCallError::Timeout);
    ASSERT_NE(e.get<MethodCallError>(), nullptr);
    EXPECT_EQ(*e.get<MethodCallError>(), MethodCallError::Timeout);
}

}  // namespace
}  // namespace sdk_core::gateway
