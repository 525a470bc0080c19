// Many pushes interleaved with calls on one connection: nothing is lost, reordered or misrouted.
// The calls are real method calls, as the SDK's operations make them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gateway/method_call.hpp"
#include "gateway/raw_request.hpp"
#include "gateway/sim_process.hpp"
#include "gateway/ws_connector.hpp"

namespace sdk_core::gateway {
namespace {

using namespace std::chrono_literals;

// Each of the ten thousand fills carries its own index twice, as fill number and as quantity, so
// the receiving loop can check completeness and order just by counting.
constexpr int kPushes = 10'000;

TEST(ConnectorStress, TenThousandPushesBetweenRepliesArriveCompleteAndInOrder) {
    auto& sim = test_support::shared_sim();
    sim.control({{"cmd", "clear_scenario"}});
    auto [notify_tx, notify_rx] = make_channel<Notification>();
    auto [event_tx, event_rx] = make_channel<records::Event>();
    auto is_login = std::make_shared<std::atomic<bool>>(true);
    WsConnector connector(sim.url(), nullptr, std::nullopt, kDefaultCallTimeout, std::move(notify_tx),
                          std::move(event_tx), is_login);
    ASSERT_TRUE(connector.connect());

    // Calls run all the while the pushes stream in; each must get its own reply.
    std::atomic<bool> pushing = true;
    std::atomic<int> replies = 0;
    std::atomic<int> failures = 0;
    // The caller makes real method calls on the same connection for as long as pushing is set; a
    // reply containing "TAStatus" counts as a reply and anything else counts as a failure.
    std::jthread caller([&] {
        while (pushing.load()) {
            auto reply = method_call(connector, test_support::RawRequest{}, "GetXBFTXOrd", "ICPXBF", false);
            if (reply && reply->contains("TAStatus")) {
                replies.fetch_add(1);
            } else {
                failures.fetch_add(1);
            }
        }
    });
    // The lambda watches only pushing and not the jthread's stop token, so the flag must be
    // cleared before the join. Because stop_calls is declared last, its destructor runs first, and
    // the thread is stopped even when an ASSERT returns early.
    struct StopCalls {  // also when an assertion returns early
        std::atomic<bool>& pushing;
        std::jthread& caller;
        ~StopCalls() {
            pushing = false;
            if (caller.joinable()) caller.join();
        }
    } stop_calls{pushing, caller};

    const json fill = json::parse(
        R"({"date":"20240115","comp":6460,"sett":"9801234","comm":"A0001","symb":"2330","losh":2,"txtr":3,
            "txse":"00012","fxse":"","agpr":35,"agsh":0,"fxpr":35.5,"fxtm":"093015123"})");
    for (int i = 0; i < kPushes; ++i) {
        json body = fill;
        body["fxse"] = "F" + std::to_string(i);
        body["agsh"] = i;
        // Each push command sent to the simulator must answer 1; a different answer ends the test
        // before any reading starts.
        ASSERT_EQ(sim.control({{"cmd", "push"}, {"kind", "fill"}, {"body", std::move(body)}}), 1);
    }

    int received = 0;
    // The n-th notification must be the fill carrying agsh n and fxse "F"+n, for example the 42nd
    // read gives filled_qty 42 and filled_no "F42"; each read waits at most 30s.
    for (; received < kPushes; ++received) {
        auto n = notify_rx.recv_for(30s);
        ASSERT_TRUE(n) << "after " << received << " pushes";
        const auto* filled = std::get_if<Notification::Filled>(&n->kind);
        ASSERT_NE(filled, nullptr);
        ASSERT_TRUE(filled->record);
        ASSERT_EQ(filled->record->filled_qty, received);
        ASSERT_EQ(filled->record->filled_no, "F" + std::to_string(received));
    }
    // The caller is stopped here so the reply and failure counts are final before they are
    // checked; StopCalls then finds the thread already joined.
    pushing = false;
    caller.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(replies.load(), 0);
    RecordProperty("replies", replies.load());
    // No notification may be left over, and the only event must be connected; the error default
    // makes a missing event fail rather than pass.
    EXPECT_FALSE(notify_rx.try_recv().has_value());
    EXPECT_EQ(event_rx.recv_for(1s).value_or(records::Event::error()), records::Event::connected());
}

}  // namespace
}  // namespace sdk_core::gateway
