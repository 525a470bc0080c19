// Event recovery against the gateway simulator.
#include <string>

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "records/errors.hpp"
#include "sdk/ops/connected_sdk.hpp"

namespace sdk_core {
namespace {

using records::Event;
using sdk_test::ConnectedSdk;

constexpr std::string_view kEventTarget = "sdk_core::zelvo::zelvo_sdk::event";
constexpr std::string_view kClosedText = "Unable to make method calls because underlying connection is closed";

using RecoverEventData = ConnectedSdk;

TEST_F(RecoverEventData, BeforeLoginFailsWithoutARecordOrAFrame) {
    log::Capture capture;
    auto recovered = sdk_->recover_event_data();
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(recovered.error().text(), "Not Login Error");
    EXPECT_TRUE(capture.entries().empty());
    EXPECT_TRUE(sim_->control({{"cmd", "frames"}}).empty());
}

TEST_F(RecoverEventData, SendsTheRequestDefaultsWithoutAccountAndIgnoresTheReply) {
    sdk_->set_logged_in("A123456789");
    log::Capture capture;
    ASSERT_TRUE(sdk_->recover_event_data().has_value());
    EXPECT_TRUE(capture.contains(log::Level::Debug, kEventTarget, "[recover_event_data]"));
    for (const auto& entry : capture.entries()) EXPECT_NE(entry.target, "client") << entry.message;

    // A failing status is the gateway's affair: still success.
    sim_->control({{"cmd", "set_reply"},
                   {"oprn", "XCPRecover"},
                   {"body", {{"TAStatus", {{"code", 9}, {"count", 0}, {"cause", "nothing to recover"}, {"erro", "9"},
                                         {"date", "20240102"}, {"time", "090000000"}}}}}});
    ASSERT_TRUE(sdk_->recover_event_data().has_value());
    // So is a reply that is no status block at all.
    sim_->control({{"cmd", "set_reply"}, {"oprn", "XCPRecover"}, {"body", {{"TAStatus", "broken"}}}});
    ASSERT_TRUE(sdk_->recover_event_data().has_value());

    const auto frames = sim_->control({{"cmd", "wait_frames"}, {"count", 3}});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]["header"], json::parse(R"({"_oprn":"XCPRecover","_requestID":"0"})"));
    EXPECT_EQ(frames[0]["params"], json::parse(R"({"_json":1,"domn":"1","sbdm":"0"})"));
    EXPECT_TRUE(frames[0]["warnings"].empty()) << frames[0]["warnings"];
}

// A request that never reached the gateway, or never got an answer, is not a recovery.
TEST_F(RecoverEventData, ReportsARequestLostWithTheConnection) {
    sdk_->set_logged_in("A123456789");
    sim_->control({{"cmd", "set_scenario"}, {"name", "no_reply"}, {"options", {{"oprn", "XCPRecover"}}}});
    sim_->control({{"cmd", "set_scenario"}, {"name", "drop_after"}, {"options", {{"frames", 1}}}});
    auto lost = sdk_->recover_event_data();
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().text(), kClosedText);
    EXPECT_EQ(next_event(), Event::disconnect());
    ASSERT_TRUE(disconnected());

    // The connection is gone while the flag says logged in (as between the end of a connection
    // and the forwarding thread clearing the flag): nothing can be sent.
    sdk_->set_logged_in("A123456789");
    auto unsent = sdk_->recover_event_data();
    ASSERT_FALSE(unsent.has_value());
    EXPECT_EQ(unsent.error().text(), kClosedText);
}

}  // namespace
}  // namespace sdk_core
