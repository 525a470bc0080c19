/*
 * Tests forward_events, which runs on its own thread, takes Event values from one channel and
 * passes them on as Notification::Event values on another, and launch_detached_thread. The
 * Forwarding fixture gives the forwarder the notification sender and the event receiver, and keeps
 * the event sender and the notification receiver for itself. Each test drives one end and watches
 * the other. A login flag shared with the forwarder starts true, and the tests read it after
 * forwarding.
 */
#include "sdk/event_forwarder.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

using gateway::Notification;
using records::Event;

// Upper bound on each blocking receive, so a forwarder that never answers fails the test instead
// of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

struct Forwarding {
    Forwarding() {
        // The event channel feeds the forwarder and the notification channel carries its output;
        // the two ends the fixture keeps are the ones a test drives and watches.
        auto [tx, rx] = make_channel<Event>();
        auto [ntx, nrx] = make_channel<Notification>();
        events = std::move(tx);
        notifications = std::move(nrx);
        thread = std::thread(forward_events, std::move(ntx),
                             std::make_shared<EventReceiverHolder>(std::move(rx)), is_login);
    }
    ~Forwarding() {
        // Dropping the fixture's sender first lets the forwarder see that no sender is left and
        // return. As the last test shows, the thread keeps running while any sender remains, so
        // joining first would wait on it.
        events.reset();
        if (thread.joinable()) thread.join();
    }

    // Returns the next forwarded event, or nothing when none comes within kWait or the
    // notification is of another kind.
    std::optional<Event> next() {
        auto n = notifications.recv_for(kWait);
        if (!n) return std::nullopt;
        auto* event = std::get_if<Notification::Event>(&n->kind);
        if (!event) return std::nullopt;
        return event->event;
    }

    std::shared_ptr<std::atomic<bool>> is_login = std::make_shared<std::atomic<bool>>(true);
    Sender<Event> events;
    Receiver<Notification> notifications;
    std::thread thread;
};

TEST(ForwardEvents, PassesEventsOnInOrderAndDropsError) {
    Forwarding f;
    const std::vector<Event> sent = {Event::connected(),        Event::error(),         Event::logged_in(),
                                     Event::message("請變更密碼"), Event::pong_missed(),   Event::error(),
                                     Event::user_def_too_long("12345678901"), Event::manual_disconnect()};
    for (const auto& e : sent) ASSERT_TRUE(f.events.send(e));
    f.events.reset();
    f.thread.join();  // ends once no sender is left, after forwarding everything queued

    std::vector<Event> received;
    while (auto n = f.notifications.try_recv()) received.push_back(std::get<Notification::Event>(n->kind).event);
    // Once the queue is drained, the channel reports Disconnected rather than empty, because the
    // forwarder held the only notification sender.
    EXPECT_EQ(f.notifications.try_recv().error(), RecvError::Disconnected);
    // Both Event::error() entries are gone, and every other event keeps the order it was sent in.
    const std::vector<Event> expected = {Event::connected(),   Event::logged_in(),
                                         Event::message("請變更密碼"), Event::pong_missed(),
                                         Event::user_def_too_long("12345678901"), Event::manual_disconnect()};
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(f.is_login->load());  // only Disconnect touches the flag
}

TEST(ForwardEvents, DisconnectClearsTheLoginFlagBeforeItIsSeen) {
    Forwarding f;
    ASSERT_TRUE(f.events.send(Event::disconnect()));
    auto event = f.next();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, Event::disconnect());
    // The flag is read only after the event has been received, so it must already be false when
    // the notification is delivered.
    EXPECT_FALSE(f.is_login->load());
}

TEST(ForwardEvents, GoesOnWhenNobodyListensAndEndsWithTheLastSender) {
    Forwarding f;
    Sender<Event> second = f.events;
    // Replacing the receiver with a default one removes the listener; the forwarder must still
    // clear the flag and keep going with nobody reading.
    f.notifications = Receiver<Notification>();  // the listener is gone
    ASSERT_TRUE(f.events.send(Event::disconnect()));
    f.events.reset();
    // The flag is still cleared, and the thread keeps waiting while a sender remains.
    for (int i = 0; i < 500 && f.is_login->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(f.is_login->load());
    ASSERT_TRUE(second.send(Event::connected()));
    second.reset();
    // The join returns only because the copy was the last sender; resetting it lets the forwarder
    // end.
    f.thread.join();
}

TEST(LaunchDetachedThread, RunsTheBody) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_TRUE(launch_detached_thread([tx = std::move(tx)] { (void)tx.send(7); }).has_value());
    EXPECT_EQ(rx.recv_for(kWait), 7);
}

}  // namespace
}  // namespace sdk_core
