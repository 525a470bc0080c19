// Logout and the market-data key exchange, against the gateway simulator and its HTTPS
// market-data service.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/log.hpp"
#include "records/errors.hpp"
#include "sdk/logging.hpp"
#include "sdk/market_data_token.hpp"
#include "sdk/ops/connected_sdk.hpp"

namespace sdk_core {
namespace {

using records::Event;
using records::SdkError;
using sdk_test::ConnectedSdk;

// The key exchange writes its records under this target; the test also checks that none of them
// land under "client".
constexpr std::string_view kAuthTarget = "sdk_core::zelvo::zelvo_sdk::auth";
// The text the SDK reports once its connection is closed; a call made after logout sees it behind
// a "Login Error, " prefix.
constexpr std::string_view kClosedText = "Unable to make method calls because underlying connection is closed";

using Logout = ConnectedSdk;

// Logout needs no login: the first call writes the manual-logout record, posts a manual_disconnect
// event and drops the connection, and a second call on the closed connection still returns true
// instead of failing.
TEST_F(Logout, BeforeLoginClosesTheConnectionAndReturnsTrueEveryTime) {
    log::Capture capture;
    auto first = sdk_->logout();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first);
    EXPECT_TRUE(capture.contains(log::Level::Info, "client", "[logout] user manually logout"));
    EXPECT_EQ(next_event(), Event::manual_disconnect());
    ASSERT_TRUE(disconnected());

    auto second = sdk_->logout();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(*second);
    EXPECT_FALSE(sdk_->is_logged_in());
}

// The flag goes down before the connection does, so the end is the user's, not a failure; the
// login's other state stays.
TEST_F(Logout, WhileLoggedInEndsWithManualDisconnect) {
    // set_logged_in raises the flag and stores the personal id without any login exchange with the
    // simulator.
    sdk_->set_logged_in("A123456789");
    ASSERT_TRUE(sdk_->logout().has_value());
    EXPECT_FALSE(sdk_->is_logged_in());
    EXPECT_EQ(next_event(), Event::manual_disconnect());
    // Logout clears only the flag; the personal id from the login stays in place.
    EXPECT_EQ(sdk_->personal_id(), "A123456789");
    ASSERT_TRUE(disconnected());
    // recover_event_data fails with the not-logged-in text, which shows the flag is already down
    // after logout.
    EXPECT_EQ(sdk_->recover_event_data().error().text(), "Not Login Error");
}

using ExchangeRealtimeToken = ConnectedSdk;

// The lines of the three daily files that `records` would produce, program.log decoded.
std::string log_file_text(const std::vector<log::Capture::Entry>& records) {
    namespace fs = std::filesystem;
    // mkdtemp overwrites the trailing XXXXXX in place, so the buffer must be writable and end in
    // exactly those six characters; pattern.data() supplies that buffer.
    std::string pattern = (fs::temp_directory_path() / "sdk-token-log-XXXXXX").string();
    // If the directory cannot be made, this marker is returned, so the test's first find check
    // fails and prints it.
    if (::mkdtemp(pattern.data()) == nullptr) return "<no temporary directory>";
    const fs::path dir = pattern;
    {
        // files lives only inside this block, so its destructor closes the daily files before the
        // loop below reads them back.
        DailyLogFiles files(log_levels(2), dir.string());  // the level the Python module sets up
        for (const auto& r : records) {
            // Records go through the same level and target filter the files apply, so only text
            // that would really be written is searched.
            if (!files.enabled(r.level, r.target)) continue;
            files.write({r.level, r.target, r.message, std::chrono::system_clock::now()});
        }
    }
    std::string text;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Only files named program.log.* hold Base64 lines. They are decoded so the search sees
        // plain text, and a line that does not decode becomes a marker instead of being dropped.
        const bool program = entry.path().filename().string().starts_with("program.log.");
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            text += (program ? base64::decode(line).value_or("<not Base64>") : line) + "\n";
        }
    }
    // The temporary directory is removed after its text has been collected.
    fs::remove_all(dir);
    return text;
}

// The key is bought without a login. One gateway frame fetches a token, the token is posted to the
// market-data service, and that reply gives the key. Neither value may appear in the written logs.
TEST_F(ExchangeRealtimeToken, BuysTheKeyWithoutLoginAndLogsNeitherTokenNorKey) {
    log::Capture capture;
    auto key = sdk_->exchange_realtime_token();
    ASSERT_TRUE(key.has_value()) << key.error().text();

    // The simulator maps each token it issued to the key it handed out. A single entry means
    // exactly one token was issued, and its value must equal the returned key.
    const auto issued = sim_->control({{"cmd", "market_data_tokens"}});
    ASSERT_EQ(issued.size(), 1u);
    const std::string token = issued.begin().key();
    EXPECT_EQ(*key, issued.begin().value().get<std::string>());

    const auto frames = sim_->control({{"cmd", "frames"}});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["header"], json::parse(R"({"_oprn":"Ath3rdAUTHN","_requestID":"0"})"));
    // The gateway frame carries only the operation header and this fixed parameter set, with no
    // account or personal id.
    EXPECT_EQ(frames[0]["params"], json::parse(R"({"_json":1,"auau":"NORLA"})"));
    const auto posted = sim_->control({{"cmd", "market_data_requests"}});
    ASSERT_EQ(posted.size(), 1u);
    // The market-data service receives the token wrapped in a payload object, and that object is
    // the whole body.
    EXPECT_EQ(posted[0]["body"], R"({"payload":")" + token + R"("})");

    EXPECT_TRUE(capture.contains(log::Level::Info, kAuthTarget, "[login] exchange_realtime_token"));
    // Unlike logout, the exchange writes no record under the client target.
    for (const auto& entry : capture.entries()) EXPECT_NE(entry.target, "client") << entry.message;

    const std::string logged = log_file_text(capture.entries());
    EXPECT_NE(logged.find("[login] exchange_realtime_token"), std::string::npos) << logged;
    // The logged gateway reply shows the token field masked with asterisks.
    EXPECT_NE(logged.find(R"("XPSAUTHN":{"auth":"***"})"), std::string::npos) << logged;  // the reply, masked
    // Neither the raw token nor the key may appear anywhere in the decoded file text.
    EXPECT_EQ(logged.find(token), std::string::npos) << logged;
    EXPECT_EQ(logged.find(*key), std::string::npos) << logged;
}

// One row of the failure table: how the gateway and the market-data service are set up, and the
// error text expected back.
struct FailureCase {
    const char* name;
    json gateway_reply;     // a fixed "Ath3rdAUTHN" reply body, or null for the simulator's token
    json market_data_mode;  // the market-data service's answer
    std::string error;      // the whole text, or its start when `prefix_only`
    bool prefix_only = false;
};

TEST_F(ExchangeRealtimeToken, ReportsEachFailureWithItsOwnText) {
    // A passing gateway status, reused by the rows whose failure comes after the status check.
    const json ok_status = json::parse(R"({"code":0,"count":0,"erro":"0","date":"20240102","time":"090000000"})");
    const FailureCase cases[] = {
        {"gateway reply fails its status",
         {{"TAStatus", {{"code", 1}, {"count", 0}, {"cause", "token service down"}, {"erro", "1"},
                        {"date", "20240102"}, {"time", "090000000"}}}},
         {{"mode", "ok"}}, "Login Error, token service down"},
        {"gateway reply without token", {{"TAStatus", ok_status}, {"XPSAUTHN", json::object()}}, {{"mode", "ok"}},
         "Realtime Token error, the gateway reply holds no text token at /XPSAUTHN/auth"},
        {"gateway token not a text", {{"TAStatus", ok_status}, {"XPSAUTHN", {{"auth", 42}}}}, {{"mode", "ok"}},
         "Realtime Token error, the gateway reply holds no text token at /XPSAUTHN/auth"},
        {"market-data status 401", nullptr, {{"mode", "status"}},
         "Realtime Token error, POST https://127.0.0.1:", true},
        {"market-data body not JSON", nullptr, {{"mode", "not_json"}}, "Failed to read JSON: ", true},
        {"market-data reply without apiKey", nullptr, {{"mode", "no_api_key"}},
         R"(Realtime Token error, the market-data reply holds no text "apiKey")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replies are cleared on every round, so a fixed reply from an earlier row cannot carry
        // over into a row that relies on the simulator's own token.
        sim_->control({{"cmd", "clear_replies"}});
        if (!c.gateway_reply.is_null()) {
            sim_->control({{"cmd", "set_reply"}, {"oprn", "Ath3rdAUTHN"}, {"body", c.gateway_reply}});
        }
        // The mode object is copied and given the command key, so each table row holds only the
        // service's mode.
        json mode = c.market_data_mode;
        mode["cmd"] = "set_market_data";
        sim_->control(mode);
        auto key = sdk_->exchange_realtime_token();
        ASSERT_FALSE(key.has_value());
        // The POST text contains the simulator's port and the JSON text contains parser detail, so
        // for those rows only the start is compared.
        if (c.prefix_only) {
            EXPECT_TRUE(key.error().text().starts_with(c.error)) << key.error().text();
        } else {
            EXPECT_EQ(key.error().text(), c.error);
        }
    }
    // Not JSON is the reader's error itself, not a RealtimeError.
    sim_->control({{"cmd", "clear_replies"}});
    // After the table, the error kinds behind two of the texts are checked, starting with the
    // not-JSON answer.
    sim_->control({{"cmd", "set_market_data"}, {"mode", "not_json"}});
    auto not_json = sdk_->exchange_realtime_token();
    ASSERT_FALSE(not_json.has_value());
    EXPECT_TRUE(not_json.error().holds<JsonReadError>());
    // A 401 answer is instead an SdkError of kind RealtimeError, and its text names the HTTP
    // status.
    sim_->control({{"cmd", "set_market_data"}, {"mode", "status"}});
    auto unauthorized = sdk_->exchange_realtime_token();
    ASSERT_FALSE(unauthorized.has_value());
    ASSERT_NE(unauthorized.error().get<SdkError>(), nullptr);
    EXPECT_EQ(unauthorized.error().get<SdkError>()->kind(), SdkError::Kind::RealtimeError);
    EXPECT_NE(unauthorized.error().text().find("answered HTTP status 401 Unauthorized"), std::string::npos);
}

// After logout, the exchange fails on the closed connection as LoginError2 with the closed text.
TEST_F(ExchangeRealtimeToken, AfterLogoutFailsWithTheClosedConnection) {
    ASSERT_TRUE(sdk_->logout().has_value());
    ASSERT_TRUE(disconnected());
    auto key = sdk_->exchange_realtime_token();
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().text(), "Login Error, " + std::string(kClosedText));
    ASSERT_NE(key.error().get<SdkError>(), nullptr);
    EXPECT_EQ(key.error().get<SdkError>()->kind(), SdkError::Kind::LoginError2);
    // An empty list of market-data requests shows the failure stopped at the gateway step, before
    // any POST.
    EXPECT_TRUE(sim_->control({{"cmd", "market_data_requests"}}).empty());
}

}  // namespace
}  // namespace sdk_core
