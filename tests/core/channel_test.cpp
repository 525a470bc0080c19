/*
 * Tests the channel: unbounded channels deliver in order and end only after the last sender goes,
 * queued values outlive the senders, sends fail once the receiver goes, and bounded channels block
 * while full and refuse with Full or Disconnected.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sdk_core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndEndsWhenTheLastSenderGoes) {
    auto [tx, rx] = make_channel<std::string>();
    Sender<std::string> second = tx;
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(second.send("b"));
    // Dropping one of two senders ends nothing: `second` keeps the channel open, so both values
    // stay receivable.
    tx.reset();
    EXPECT_EQ(rx.try_recv().value(), "a");
    EXPECT_EQ(rx.recv(), "b");
    // With a sender alive an empty queue is Empty, not Disconnected, and a timed receive waits out
    // its 10 ms.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);  // `second` still lives
    EXPECT_EQ(rx.recv_for(10ms).error(), RecvError::Timeout);
    second = Sender<std::string>();  // the last sender goes by assignment
    EXPECT_EQ(rx.recv(), std::nullopt);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, QueuedValuesOutliveTheSenders) {
    auto [tx, rx] = make_channel<std::unique_ptr<int>>();
    tx.send(std::make_unique<int>(7));
    { auto moved = std::move(tx); }
    auto value = rx.recv();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(**value, 7);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(Sender<int>().send(1));  // an empty sender belongs to no channel
}

TEST(Channel, BlockedReceiverWakesOnSendAndOnLastSenderLeaving) {
    auto [tx, rx] = make_channel<int>();
    std::vector<int> got;
    std::thread consumer([&, rx = std::move(rx)]() mutable {
        while (auto v = rx.recv()) got.push_back(*v);
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        // Each producer holds its own copy, so the channel ends only when all four threads and the
        // reset of `tx` are done.
        producers.emplace_back([tx = tx, p] {
            for (int i = 0; i < 1000; ++i) tx.send(p * 1000 + i);
        });
    }
    tx.reset();
    for (auto& t : producers) t.join();
    consumer.join();  // returns only because recv() ended with the last sender
    // Four producers of 1000 values each: every value arrived before the end was reported.
    EXPECT_EQ(got.size(), 4000u);
}

TEST(BoundedChannel, SendWaitsWhileFullAndFailsWhenTheReceiverLeaves) {
    // Capacity 2: after 1 and 2 the queue is full, so the third try_send reports Full.
    auto [tx, rx] = make_bounded_channel<int>(2);
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.try_send(2).has_value());
    EXPECT_EQ(tx.try_send(3).error(), TrySendError::Full);

    std::thread blocked([tx = tx] { EXPECT_TRUE(tx.send(3)); });  // waits for room
    // Taking 1 frees a slot, so the blocked send of 3 lands behind 2.
    EXPECT_EQ(rx.recv(), 1);
    blocked.join();
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), 3);

    tx.send(4);
    tx.send(5);
    std::thread refused([tx = tx] { EXPECT_FALSE(tx.send(6)); });  // full until the receiver goes
    // Gives `refused` time to block on the full queue before the receiver goes.
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    refused.join();
    EXPECT_EQ(tx.try_send(7).error(), TrySendError::Disconnected);
}

}  // namespace
}  // namespace sdk_core
