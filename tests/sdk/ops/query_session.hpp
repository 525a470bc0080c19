// query_session.hpp
//
// A logged-in SDK object against one gateway simulator, shared by the tests of a query suite:
// the simulator answers the queries from its order book and fixture rows (tests switch them per
// test), the SDK's login flag is set without a login exchange (the simulator accepts unsigned
// queries from any connection). Each test starts with the simulator's default answers, an empty
// order book, a fresh log capture and its own count of the frames the simulator received.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/channel.hpp"
#include "core/json.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "records/account.hpp"
#include "records/bank_remain.hpp"
#include "records/errors.hpp"
#include "records/filled.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/margin_quota.hpp"
#include "records/order_result.hpp"
#include "records/realized.hpp"
#include "records/settlement.hpp"
#include "records/unrealized.hpp"
#include "records/text_form.hpp"
#include "sdk/logging.hpp"
#include "sdk/trading_sdk.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core::test_support {

inline const records::Account kQueryAccount{
    .branch_no = "6460", .account = "9801234", .account_type = "stock", .name = "王小明"};

class QuerySession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        sim_ = sdk_test::GatewaySimProcess::start({}, error).release();
        ASSERT_NE(sim_, nullptr) << error;
        auto [tx, rx] = make_channel<gateway::Notification>();
        notifications_ = new Receiver<gateway::Notification>(std::move(rx));
        auto sdk = TradingSdk::create("1.0.2", sim_->url(), std::move(tx));
        ASSERT_TRUE(sdk.has_value()) << sdk.error().text();
        sdk_ = sdk->release();
        sdk_->set_logged_in("A123456789");
    }

    static void TearDownTestSuite() {
        delete sdk_;
        sdk_ = nullptr;
        delete notifications_;
        notifications_ = nullptr;
        delete sim_;
        sim_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(sdk_, nullptr);
        sdk_->login_flag()->store(true);
        control({{"cmd", "reset_queries"}});
        control({{"cmd", "clear_book"}});
        frames_before_ = control({{"cmd", "frames"}}).size();
        capture_.clear();
    }

    static TradingSdk& sdk() { return *sdk_; }
    static json control(json command) { return sim_->control(std::move(command)); }

    // Switches the simulator's answers: {"shape": {"fills": "null"}, "rows": {...}, ...}.
    static void set_queries(json settings) { control({{"cmd", "set_queries"}, {"settings", std::move(settings)}}); }
    // Adds orders or fills to the simulator's book; each row's keys go over the default row.
    static void add_orders(json rows) { control({{"cmd", "add_orders"}, {"rows", std::move(rows)}}); }
    static void add_fills(json rows) { control({{"cmd", "add_fills"}, {"rows", std::move(rows)}}); }

    // The frames the simulator received since the test began.
    std::vector<json> frames() const {
        json all = control({{"cmd", "frames"}, {"since", frames_before_}});
        return {all.begin(), all.end()};
    }
    // The parameter objects of those frames, with their function codes.
    std::vector<std::pair<std::string, json>> requests() const {
        std::vector<std::pair<std::string, json>> out;
        for (const json& f : frames()) out.emplace_back(f["header"]["_oprn"].get<std::string>(), f["params"]);
        return out;
    }

    // Whether an info record under "client" has exactly this message.
    bool client_logged(std::string_view message) const {
        return capture_.contains(log::Level::Info, kClientTarget, message);
    }
    // Whether some record of any level under `target` starts with `prefix`.
    bool logged_with_prefix(std::string_view target, std::string_view prefix) const {
        for (const auto& e : capture_.entries()) {
            if (e.target == target && e.message.starts_with(prefix)) return true;
        }
        return false;
    }

    static std::string today() { return local_date_text(std::chrono::system_clock::now()); }
    static std::string account_debug() { return records::to_single_line(kQueryAccount); }

    log::Capture capture_;

private:
    inline static sdk_test::GatewaySimProcess* sim_ = nullptr;
    inline static Receiver<gateway::Notification>* notifications_ = nullptr;
    inline static TradingSdk* sdk_ = nullptr;
    std::size_t frames_before_ = 0;
};

// The display text of a failed result; for a success "ok", or "N rows" for a list.
template <class T>
std::string outcome_text(const Result<T>& result) {
    if (!result) return result.error().text();
    if constexpr (requires { result->size(); }) {
        return std::to_string(result->size()) + " rows";
    } else {
        return "ok";
    }
}

// Whether a failed result holds a plain message error (not an SdkError).
template <class T>
bool is_message_error(const Result<T>& result) {
    return !result && result.error().template holds<MessageError>();
}

// The display text of ResponseParseError carrying `reason`.
inline std::string parse_error_text(std::string_view reason) {
    return "回傳格式解析失敗, 原因 " + std::string(reason) + " 請洽所屬營業員";
}

}  // namespace sdk_core::test_support
