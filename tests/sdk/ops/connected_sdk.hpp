// connected_sdk.hpp
//
// A TradingSdk connected over TLS to its own gateway simulator (and that simulator's HTTPS
// market-data service, made the endpoint in force), with the notification channel at hand.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "core/channel.hpp"
#include "gateway/notification.hpp"
#include "records/events.hpp"
#include "sdk/market_data_token.hpp"
#include "sdk/trading_sdk.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_test {

inline constexpr auto kSdkWait = std::chrono::seconds(10);

class ConnectedSdk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        sim_ = GatewaySimProcess::start({.tls = true}, error);
        ASSERT_TRUE(sim_) << error;
        trust_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", sim_->ca_file().c_str());
        sdk_core::set_market_data_endpoint(
            {.host = "127.0.0.1", .port = sim_->market_data_port(), .roots_file = sim_->ca_file()});
        auto [tx, rx] = sdk_core::make_channel<sdk_core::gateway::Notification>();
        notifications_ = std::move(rx);
        auto sdk = sdk_core::TradingSdk::create("1.0.2", sim_->url(), std::move(tx));
        ASSERT_TRUE(sdk.has_value()) << sdk.error().text();
        sdk_ = std::move(*sdk);
        ASSERT_EQ(next_event(), sdk_core::records::Event::connected());
    }
    void TearDown() override { sdk_core::reset_market_data_endpoint(); }

    // The next SDK event on the notification channel (pushes are skipped), or none in time.
    std::optional<sdk_core::records::Event> next_event() {
        const auto deadline = std::chrono::steady_clock::now() + kSdkWait;
        while (std::chrono::steady_clock::now() < deadline) {
            auto n = notifications_.recv_for(std::chrono::milliseconds(100));
            if (!n) continue;
            if (auto* e = std::get_if<sdk_core::gateway::Notification::Event>(&n->kind)) return e->event;
        }
        return std::nullopt;
    }

    // Waits (bounded) until the connector's message loop has ended.
    bool disconnected() {
        const auto deadline = std::chrono::steady_clock::now() + kSdkWait;
        while (sdk_->connector()->connector.is_connected()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::unique_ptr<GatewaySimProcess> sim_;
    std::unique_ptr<ScopedEnv> trust_;
    sdk_core::Receiver<sdk_core::gateway::Notification> notifications_;
    std::unique_ptr<sdk_core::TradingSdk> sdk_;
};

}  // namespace sdk_test
