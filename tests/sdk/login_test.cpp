// The two logins against the gateway simulator (a child process, TLS with the test CA, the test
// PKI's PKCS#12 files), with the real log files in a working directory of each test's own.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "gateway/cert.hpp"
#include "records/errors.hpp"
#include "sdk/logging.hpp"
#include "sdk/trading_sdk.hpp"
#include "support/gateway_sim_process.hpp"
#include "support/scoped_working_directory.hpp"

namespace sdk_core {
namespace {

namespace fs = std::filesystem;
using gateway::Notification;
using records::Event;

// Limit for waiting on events; next_events returns sooner once it has as many as it asked for.
constexpr auto kWait = std::chrono::seconds(10);
// The trading password sent in every login here; expect_no_password_in_logs checks that it never
// reaches a log.
constexpr std::string_view kPassword = "Login-Pass-7f3e";
// The error text both logins give when no returned row counts as a trading account.
constexpr std::string_view kNoTradeAccount = "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡";

// A certificate user from the test PKI manifest: the PKCS#12 file path, its password, and the
// personal ID, which is empty when the manifest has none.
struct PkiUser {
    std::string file;
    std::string password;
    std::string personal_id;
};

// Renders each account as branch/account, so that whole lists compare in one assertion.
std::vector<std::string> account_numbers(const std::vector<records::Account>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts) out.push_back(a.branch_no + "/" + a.account);
    return out;
}

class LoginTest : public testing::Test {
protected:
    // The log files stay open once written, so the whole suite shares one working directory
    // and the logger installed in it. When an earlier suite of the same process installed the
    // logger elsewhere, only the captured records are searched for passwords.
    static void SetUpTestSuite() {
        // Moves into a fresh working directory for the whole suite; resetting it in
        // TearDownTestSuite gives the previous one back.
        suite_directory_ = std::make_unique<test_support::ScopedWorkingDirectory>("sdk-login");
        fs::create_directory("log");
        // own_logger_ stays false when a logger was already installed, because setup_logging then
        // fails.
        own_logger_ = setup_logging(2).has_value();  // debug: every frame is logged
    }
    static void TearDownTestSuite() { suite_directory_.reset(); }

    void SetUp() override {
        std::string error;
        // A new simulator process for each test, so login settings and recorded frames start
        // empty.
        sim_ = sdk_test::GatewaySimProcess::start({.tls = true}, error);
        ASSERT_TRUE(sim_) << error;
        // Makes TLS trust the simulator's CA for this test only; the manifest beside the CA file
        // lists the test users.
        trust_ = std::make_unique<sdk_test::ScopedEnv>("SSL_CERT_FILE", sim_->ca_file().c_str());
        pki_dir_ = fs::path(sim_->ca_file()).parent_path();
        std::ifstream manifest_file(pki_dir_ / "manifest.json");
        manifest_ = json::parse(manifest_file);

        // A settings file left over from an earlier test would change dma_login's result, so each
        // test starts without one.
        fs::remove("dma_setting.json");
        auto [tx, rx] = make_channel<Notification>();
        notifications_ = std::move(rx);
        // The SDK gets the notification sender. Creating it connects, so connected must be the
        // first and only event so far.
        auto sdk = TradingSdk::create("1.0.2", sim_->url(), std::move(tx));
        ASSERT_TRUE(sdk.has_value()) << sdk.error().text();
        sdk_ = std::move(*sdk);
        ASSERT_EQ(next_events(1), std::vector<Event>{Event::connected()});
    }

    PkiUser user(const std::string& name) const {
        // A user without a personal_id entry gets an empty ID.
        const auto& entry = manifest_["users"][name];
        return {(pki_dir_ / entry["file"].get<std::string>()).string(), entry["password"].get<std::string>(),
                entry.value("personal_id", std::string())};
    }

    Result<std::vector<records::Account>> login(const std::string& name = "user",
                                                std::optional<std::string> personal_id = std::nullopt) {
        PkiUser u = user(name);
        // Every certificate password used is remembered, so the log check can search for each one.
        passwords_.push_back(u.password);
        // An explicit personal_id replaces the manifest's, so a certificate can be tried against
        // another person's ID.
        return sdk_->login(personal_id.value_or(u.personal_id), std::string(kPassword), u.file, u.password);
    }

    void set_login(json settings) { sim_->control({{"cmd", "set_login"}, {"settings", std::move(settings)}}); }

    // Every request the simulator has received so far, each with its header, params, warnings and
    // connection.
    json frames() { return sim_->control({{"cmd", "frames"}}); }

    // The next `count` events (fewer when they do not come in time).
    std::vector<Event> next_events(std::size_t count) {
        std::vector<Event> out;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        // Polls in 50 ms slices until count events have arrived or kWait has passed; notifications
        // that are not events are skipped, not counted.
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            auto n = notifications_.recv_for(std::chrono::milliseconds(50));
            if (!n) continue;
            if (auto* e = std::get_if<Notification::Event>(&n->kind)) out.push_back(e->event);
        }
        return out;
    }
    // Events that arrive within a short while (for "nothing was sent").
    std::vector<Event> pending_events() {
        std::vector<Event> out;
        // Stops at the first 300 ms without a notification, so it returns once the stream goes
        // quiet.
        while (auto n = notifications_.recv_for(std::chrono::milliseconds(300))) {
            if (auto* e = std::get_if<Notification::Event>(&n->kind)) out.push_back(e->event);
        }
        return out;
    }

    void write_dma_setting(std::string_view content) {
        std::ofstream out("dma_setting.json", std::ios::binary);
        out << content;
    }

    // Every line of the three log files, program.log's decoded from Base64.
    std::string log_text() const {
        std::string text;
        for (const auto& file : fs::directory_iterator("log")) {
            std::ifstream in(file.path());
            // program.log lines are Base64; a line that does not decode is kept with a marker so
            // the search still sees it.
            const bool encoded = file.path().filename().string().starts_with("program.log.");
            for (std::string line; std::getline(in, line);) {
                if (encoded) {
                    auto decoded = base64::decode(line);
                    text += decoded ? *decoded : "<not base64: " + line + ">";
                } else {
                    text += line;
                }
                text += "\n";
            }
        }
        return text;
    }

    // Searches the captured records and, when this suite installed the logger, the files too. A
    // login frame must be found first, so an empty log cannot pass the password checks.
    void expect_no_password_in_logs() const {
        std::string text;
        for (const auto& entry : capture_.entries()) text += entry.message + "\n";
        if (own_logger_) {
            const std::string files = log_text();
            // The frame line naming a login operation shows that debug frames reached the files.
            EXPECT_NE(files.find("[method call] = {\"_oprn\":\"Ath"), std::string::npos) << "no login frame in the files";
            text += files;
        }
        EXPECT_TRUE(text.find("AthMFAAUTHN") != std::string::npos || text.find("AthPWDAUTHN") != std::string::npos)
            << "the login frames were not logged";
        // Neither the trading password nor any certificate password used in this test may appear
        // anywhere.
        EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        for (const auto& p : passwords_) EXPECT_EQ(text.find(p), std::string::npos) << text;
    }

    // Static, so the directory and the logger flag outlive each test in the suite.
    static inline std::unique_ptr<test_support::ScopedWorkingDirectory> suite_directory_;
    static inline bool own_logger_ = false;
    // Captures records for this test's lifetime; the DMA test clears it so that it sees only its
    // own records.
    log::Capture capture_;
    std::unique_ptr<sdk_test::GatewaySimProcess> sim_;
    std::unique_ptr<sdk_test::ScopedEnv> trust_;
    fs::path pki_dir_;
    json manifest_;
    std::vector<std::string> passwords_;
    Receiver<Notification> notifications_;
    // Declared last, so it is destroyed first, before the receiver and the simulator process it
    // talks to.
    std::unique_ptr<TradingSdk> sdk_;
};

TEST_F(LoginTest, CertificateLoginReturnsTheTradingAccountsAndLogsIn) {
    auto accounts = login();
    ASSERT_TRUE(accounts.has_value()) << accounts.error().text();
    // The simulator's accounts lie in two branches, and both come back in order.
    EXPECT_EQ(account_numbers(*accounts), (std::vector<std::string>{"6460/9801234", "6461/9802222"}));
    EXPECT_EQ((*accounts)[0].account_type, "stock");
    EXPECT_EQ((*accounts)[0].name, "王小明");
    EXPECT_TRUE(sdk_->is_logged_in());
    EXPECT_EQ(sdk_->personal_id(), "A123456789");
    EXPECT_EQ(sdk_->stock_common().clerk, "32800");
    ASSERT_NE(sdk_->cert(), nullptr);
    // Pointer equality: the connector holds the same certificate object as the SDK.
    EXPECT_EQ(sdk_->connector()->connector.cert(), sdk_->cert());
    EXPECT_EQ(next_events(1), std::vector<Event>{Event::logged_in()});

    const json sent = frames();
    // A certificate login makes exactly two calls, both AthMFAAUTHN and both without an interface
    // field.
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& f : sent) {
        EXPECT_EQ(f["header"]["_oprn"], "AthMFAAUTHN");
        EXPECT_FALSE(f["header"].contains("_intf"));
        EXPECT_TRUE(f["warnings"].empty()) << f["warnings"];
    }
    // First call: the password step, with personal ID, clerk and auca 0.
    EXPECT_EQ(sent[0]["params"], json({{"_clid", "Norla_Py_API,1.0.2"}, {"_json", 1}, {"auca", 0},
                                       {"auin", kPassword}, {"auno", 0}, {"clerk", "32800"}, {"domn", 0},
                                       {"mode", 0}, {"ptid", "A123456789"}}));
    const json& second = sent[1]["params"];
    EXPECT_EQ(second["auca"], 100);
    EXPECT_EQ(second["auin"], "A123456789");
    EXPECT_EQ(second["ause"], manifest_["users"]["user"]["serial"]);
    // The second call proves the certificate. It carries the certificate's serial and a signature
    // over the personal ID, which the test computes again with the same certificate.
    EXPECT_EQ(second["auth"], sdk_->cert()->sign("A123456789"));
    EXPECT_FALSE(second.contains("_sign"));  // the call itself is unsigned

    // Login is logged with the personal ID only.
    EXPECT_TRUE(capture_.contains(log::Level::Info, "client", "[login] personal_id=A123456789"));
    EXPECT_TRUE(capture_.contains(log::Level::Info, "client", "this account require 2fa"));
    expect_no_password_in_logs();
}

TEST_F(LoginTest, PasswordChangeNoticeIsAnEventAndALineOnStandardOutput) {
    // The simulator puts the two notice parts in the reply's auec and auea fields.
    set_login({{"notice", {{"auec", "密碼即將到期"}, {"auea", "請儘速變更"}}}});
    testing::internal::CaptureStdout();
    auto accounts = login();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(accounts.has_value()) << accounts.error().text();
    // The joined notice is printed on standard output and sent as a message event before
    // logged_in.
    EXPECT_EQ(out, "密碼即將到期，請儘速變更\n");
    EXPECT_EQ(next_events(2), (std::vector<Event>{Event::message("密碼即將到期，請儘速變更"), Event::logged_in()}));

    // Without "auea" the text ends with the comma; without "auec" nothing is sent or printed.
    set_login({{"notice", {{"auec", "請變更密碼"}}}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(login().has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "請變更密碼，\n");
    EXPECT_EQ(next_events(2), (std::vector<Event>{Event::message("請變更密碼，"), Event::logged_in()}));

    set_login({{"notice", {{"auea", "B"}}}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(login().has_value());
    // Without auec there is no notice at all, only logged_in.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(next_events(1), std::vector<Event>{Event::logged_in()});
}

TEST_F(LoginTest, CertificateFailuresBeforeTheSecondCallLeaveTheLoginState) {
    ASSERT_TRUE(login().has_value());
    const auto first_cert = sdk_->cert();
    // Counted so that the two load failures below can be shown to send nothing.
    const std::size_t frames_after_login = frames().size();

    // A certificate that does not load fails before any traffic and keeps the earlier one.
    {
        PkiUser u = user("user");
        // The right file with the wrong password fails to load, giving a CertError.
        auto result = sdk_->login(u.personal_id, std::string(kPassword), u.file, "wrong password");
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().holds<records::CertError>()) << result.error().text();
        EXPECT_EQ(sdk_->cert(), first_cert);
        EXPECT_EQ(sdk_->connector()->connector.cert(), first_cert);
        // A path that does not exist gives a file-location message instead.
        PkiUser missing{"./no-such.p12", "x", "A123456789"};
        auto absent = sdk_->login(missing.personal_id, std::string(kPassword), missing.file, missing.password);
        ASSERT_FALSE(absent.has_value());
        EXPECT_TRUE(absent.error().text().starts_with("The cert file location my be wrong ")) << absent.error().text();
        EXPECT_EQ(frames().size(), frames_after_login);
    }

    // Expired, and another person's certificate: the first call was made, then the test fails.
    // The new certificate is held from then on; flag, personal ID and clerk keep their values.
    struct Case {
        std::string name, personal_id, text;
    };
    const Case cases[] = {
        {"expired", "A123456789", "Cert Expired"},
        {"user_other_id", "A123456789", "Cert Subject and ID error"},
        {"user_id_in_ou", "A123456789", "Cert Subject and ID error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = frames().size();
        // Each case makes the first call, then fails on the certificate before the second one.
        auto result = login(c.name, c.personal_id);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.text);
        // One frame per case: only the first call went out.
        EXPECT_EQ(frames().size(), before + 1);
        EXPECT_NE(sdk_->cert(), first_cert);
        EXPECT_EQ(sdk_->connector()->connector.cert(), sdk_->cert());
        // The earlier login's state is untouched.
        EXPECT_TRUE(sdk_->is_logged_in());
        EXPECT_EQ(sdk_->personal_id(), "A123456789");
        EXPECT_EQ(sdk_->stock_common().clerk, "32800");
    }

    // The expiry error carries the end of validity at +08:00.
    auto expired = login("expired");
    const auto* cert_error = expired.error().get<records::CertError>();
    ASSERT_NE(cert_error, nullptr);
    EXPECT_EQ(cert_error->kind(), records::CertError::Kind::CertExpiredError);
    using namespace std::chrono;
    // Expected text: the certificate's end of validity plus eight hours, split into date and time
    // of day to whole seconds.
    const sys_seconds local = gateway::Cert::load(user("expired").file, user("expired").password)->not_after() + 8h;
    const year_month_day date{floor<days>(local)};
    const hh_mm_ss<seconds> time{local - floor<days>(local)};
    EXPECT_EQ(cert_error->text(),
              fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +08:00", int(date.year()), unsigned(date.month()),
                          unsigned(date.day()), time.hours().count(), time.minutes().count(), time.seconds().count()));
    expect_no_password_in_logs();
}

TEST_F(LoginTest, FailedCallsAndUnreadableRepliesGiveLoginErrors) {
    struct Case {
        std::string name;
        json settings;
        std::string text;
        bool logged_in;  // the second call succeeded
    };
    // Neither row counts as a trading account, as the expected error shows.
    const json no_trade_rows = json::array(
        {{{"comp", 6460}, {"ptid", "9805678"}, {"domn", 2}, {"mode", 0}, {"chst_25", 0}, {"name", "王小明"}},
         {{"comp", 6460}, {"ptid", "9809999"}, {"domn", 1}, {"mode", 0}, {"name", "王小明"}}});
    // A failed first call or a failed password check leaves the session logged out. Once the
    // second call succeeds, the session stays logged in even when its reply or the account rows
    // cannot be read.
    const Case cases[] = {
        {"wrong password", {{"users", {{"A123456789", "another"}}}},
         "Login Error, 登入失敗，身分證字號或密碼錯誤", false},
        {"first call fails", {{"fail", {{"phase1", "系統維護中"}}}}, "Login Error, 系統維護中", false},
        {"first reply unreadable", {{"bodies", {{"phase1", {{"XPSAUTHN", {{"auec", "x"}}}}}}}}, "Login Error",
         false},
        {"second call fails", {{"fail", {{"phase2", "憑證驗證失敗"}}}}, "Login Error, 憑證驗證失敗", false},
        {"second reply unreadable", {{"bodies", {{"phase2", {{"odd", 1}}}}}}, "Login Error",
         true},
        {"no trade account", {{"rows", no_trade_rows}}, std::string(kNoTradeAccount), true},
        {"no account rows", {{"bodies", {{"phase2", {{"XPSAUTHN", {{"ptid", "A123456789"}}}}}}}}, "查無資料", true},
        {"unreadable account row", {{"rows", json::array({{{"comp", 6460}}})}},
         "回傳格式解析失敗, 原因 missing field `ptid` 請洽所屬營業員", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the simulator's login settings, sets users to null, then applies its
        // own settings.
        sim_->control({{"cmd", "reset_login"}});
        set_login(json{{"users", nullptr}});
        set_login(c.settings);
        // Lowered, so that a true value afterwards can only come from this attempt.
        sdk_->login_flag()->store(false);
        auto result = login();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.text);
        EXPECT_EQ(sdk_->is_logged_in(), c.logged_in);
        if (c.logged_in) {
            EXPECT_EQ(sdk_->stock_common().clerk, "32800");
            // The session counts as logged in: the login test of every operation passes.
            EXPECT_TRUE(sdk_->require_login().has_value());
        }
    }
    expect_no_password_in_logs();
}

TEST_F(LoginTest, LoginAfterAServerCloseReconnectsFirst) {
    ASSERT_TRUE(login().has_value());
    ASSERT_EQ(next_events(1), std::vector<Event>{Event::logged_in()});
    // A close from the server ends in a disconnect event and clears the login state.
    sim_->control({{"cmd", "close"}});
    ASSERT_EQ(next_events(1), std::vector<Event>{Event::disconnect()});
    ASSERT_FALSE(sdk_->connector()->connector.is_connected());
    EXPECT_FALSE(sdk_->is_logged_in());

    // login reconnects before its two calls, which sends connected and then logged_in.
    auto again = login();
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(next_events(2), (std::vector<Event>{Event::connected(), Event::logged_in()}));
    EXPECT_TRUE(sdk_->is_logged_in());
    const json sent = frames();
    // Two frames from each login: the first pair on the old connection, the second pair on the new
    // one.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[2]["connection"], sent[1]["connection"]);  // both new steps on the new connection
    EXPECT_EQ(sent[3]["connection"], sent[2]["connection"]);
}

TEST_F(LoginTest, DmaLoginReturnsTheAccountsOfTheCallersAddress) {
    ASSERT_TRUE(login().has_value());  // a certificate login first: its certificate stays
    const auto cert = sdk_->cert();
    ASSERT_EQ(next_events(1), std::vector<Event>{Event::logged_in()});
    // An empty JSON object is enough of a settings file for dma_login.
    write_dma_setting("{}");
    set_login({{"notice", {{"auec", "請變更密碼"}, {"auea", "謝謝"}}}});
    capture_.clear();
    testing::internal::CaptureStdout();
    // dma_login checks the password only; no certificate takes part.
    auto accounts = sdk_->dma_login("A123456789", std::string(kPassword));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "請變更密碼，謝謝\n");
    ASSERT_TRUE(accounts.has_value()) << accounts.error().text();
    // Only the account matching the caller's address comes back.
    EXPECT_EQ(account_numbers(*accounts), std::vector<std::string>{"6460/9801234"});
    // The DMA login sets a different clerk from the certificate login's.
    EXPECT_EQ(sdk_->stock_common().clerk, "32801");
    EXPECT_EQ(sdk_->cert(), cert);
    EXPECT_EQ(sdk_->connector()->connector.cert(), cert);
    EXPECT_EQ(next_events(2), (std::vector<Event>{Event::message("請變更密碼，謝謝"), Event::logged_in()}));
    EXPECT_TRUE(capture_.contains(log::Level::Info, "client", "[dma_login] personal_id=A123456789"));
    // A DMA login has no second-factor step, so that line is not logged.
    EXPECT_FALSE(capture_.contains(log::Level::Info, "client", "this account require 2fa"));

    const json sent = frames();
    // Two frames from the earlier login plus one AthPWDAUTHN call with request ID 2.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["header"], json({{"_oprn", "AthPWDAUTHN"}, {"_requestID", "2"}}));
    // Unlike the certificate login's first call, the request has no auca, domn or mode.
    EXPECT_EQ(sent[2]["params"], json({{"_clid", "Norla_Py_API,1.0.2"}, {"_json", 1}, {"auin", kPassword},
                                       {"auno", 0}, {"clerk", "32801"}, {"ptid", "A123456789"}}));
    expect_no_password_in_logs();
}

TEST_F(LoginTest, DmaLoginFailures) {
    struct Case {
        std::string name;
        std::optional<std::string> setting_file;  // absent: no file
        json settings;
        std::string text;
        bool sent;       // a request went out
        bool logged_in;  // the call succeeded
    };
    // Settings-file problems fail before any request goes out. After that, a failed call leaves
    // the session logged out. A call that succeeded keeps it logged in even when the reply, the
    // address text or the accounts are not usable.
    const Case cases[] = {
        {"no settings file", std::nullopt, json::object(),
         "The DMA settint file location my be wrong ./dma_setting.json", false, false},
        {"empty settings file", "", json::object(), "EOF while parsing a value at line 1 column 0", false, false},
        {"settings file not JSON", "{\"a\" 1}", json::object(), "expected `:` at line 1 column 6", false, false},
        {"settings file not UTF-8", "\"\xFF\"", json::object(), "Cert file read error", false, false},
        {"wrong password", "0", {{"users", {{"A123456789", "another"}}}},
         "Login Error, 登入失敗，身分證字號或密碼錯誤", true, false},
        {"call fails", "0", {{"fail", {{"dma", "系統維護中"}}}}, "Login Error, 系統維護中", true, false},
        {"reply unreadable", "0", {{"bodies", {{"dma", {{"odd", 1}}}}}}, "Login Error", true, true},
        {"no // in lmor", "0", {{"lmor", "DMA登入成功 127.0.0.1"}}, "Login Error, 您的登入IP不符，請聯絡營業員", true,
         true},
        {"no lmor", "0", {{"lmor", nullptr}}, "Login Error, 您的登入IP不符，請聯絡營業員", true, true},
        {"no account for the address", "0", {{"lmor", "DMA//192.0.2.1"}},
         "您無申請DMA權限或與申請IP不符，請與營業員聯絡", true, true},
        {"no trade account", "0", {{"rows", json::array()}}, std::string(kNoTradeAccount), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->control({{"cmd", "reset_login"}});
        set_login(json{{"users", nullptr}});
        set_login(c.settings);
        fs::remove("dma_setting.json");
        if (c.setting_file) write_dma_setting(*c.setting_file);
        sdk_->login_flag()->store(false);
        const std::size_t before = frames().size();
        auto result = sdk_->dma_login("A123456789", std::string(kPassword));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), c.text);
        // Counting frames shows that settings-file errors send nothing.
        EXPECT_EQ(frames().size(), before + (c.sent ? 1 : 0));
        EXPECT_EQ(sdk_->is_logged_in(), c.logged_in);
        if (c.logged_in) {
            EXPECT_EQ(sdk_->stock_common().clerk, "32801");
        }
    }
    // The settings file's errors are its own, not wrapped in an SDK error.
    fs::remove("dma_setting.json");
    auto missing = sdk_->dma_login("A123456789", std::string(kPassword));
    // The missing-file error is a DmaError.
    EXPECT_NE(missing.error().get<records::DmaError>(), nullptr);

    std::string text;
    for (const auto& entry : capture_.entries()) text += entry.message + "\n";
    if (own_logger_) text += log_text();
    // The DMA frame must be logged while the trading password stays out; no certificate password
    // is used in this test.
    EXPECT_NE(text.find("AthPWDAUTHN"), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(LoginTest, DmaLoginAfterAServerCloseReconnectsFirst) {
    write_dma_setting("{}");
    // With nobody logged in, the server's close is reported as manual_disconnect.
    sim_->control({{"cmd", "close"}});
    ASSERT_EQ(next_events(1), std::vector<Event>{Event::manual_disconnect()});
    auto accounts = sdk_->dma_login("A123456789", std::string(kPassword));
    ASSERT_TRUE(accounts.has_value()) << accounts.error().text();
    // dma_login reconnects first, then logs in.
    EXPECT_EQ(next_events(2), (std::vector<Event>{Event::connected(), Event::logged_in()}));
}

}  // namespace
}  // namespace sdk_core
