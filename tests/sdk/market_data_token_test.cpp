/*
 * Tests the exchange of a market-data token for an API key against one gateway simulator's HTTPS
 * market-data service, which the whole suite shares. Each test asks the simulator, over its
 * control channel, to issue a token or to change how the service answers. It then calls
 * exchange_token_for_api_key with an endpoint naming the simulator's port and CA file. Finally it
 * compares the returned key or error text, and the HTTP requests the service recorded. SetUp
 * clears the service before every test, so no test's settings or recorded requests carry into the
 * next.
 */
#include "sdk/market_data_token.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "records/errors.hpp"
#include "sdk/endpoints.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core {
namespace {

using sdk_test::GatewaySimProcess;
using sdk_test::ScopedEnv;

// One simulator (and its HTTPS market-data service) for the whole suite; each test resets the
// service's answers.
class MarketDataTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // The gateway link itself runs without TLS, and only the market-data service is HTTPS.
        // release() hands ownership to the raw static pointer, which TearDownTestSuite deletes. If
        // start fails, sim_ stays null and the ASSERT in SetUp then fails every test.
        sim_ = GatewaySimProcess::start({.tls = false}, error).release();
        ASSERT_NE(sim_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sim_, nullptr);
        // The request counts the tests compare with 0 or 1 rely on this clearing the requests
        // recorded by earlier tests, not only the answers set for them.
        sim_->control({{"cmd", "clear_market_data"}});
    }

    // The numeric loopback host is the default. Passing "localhost" makes the client check a DNS
    // name against the certificate. roots_file is the simulator's own CA, so the handshake
    // verifies unless a test swaps the certificate.
    static MarketDataEndpoint sim_endpoint(std::string host = "127.0.0.1") {
        return {.host = std::move(host), .port = sim_->market_data_port(), .roots_file = sim_->ca_file()};
    }
    static std::string issue_token() { return sim_->control({{"cmd", "issue_market_data_token"}}).get<std::string>(); }
    static std::string key_for(const std::string& token) {
        // at(token) throws if the service holds no key for the token, so a bad token ends the test
        // with an exception rather than a wrong comparison.
        return sim_->control({{"cmd", "market_data_tokens"}}).at(token).get<std::string>();
    }
    // The HTTP requests the service read (refused TLS handshakes are recorded apart).
    static nlohmann::json requests() {
        // Refused handshakes are recorded without a "method" field. Dropping them means a
        // connection refused during TLS counts as zero requests.
        nlohmann::json read = nlohmann::json::array();
        for (auto& entry : sim_->control({{"cmd", "market_data_requests"}})) {
            if (entry.contains("method")) read.push_back(entry);
        }
        return read;
    }
    static std::string exchange_url() {
        return "https://127.0.0.1:" + std::to_string(sim_->market_data_port()) + std::string(kMarketDataKeyPath);
    }

    static GatewaySimProcess* sim_;
};
GatewaySimProcess* MarketDataTokenTest::sim_ = nullptr;

std::string header_value(const nlohmann::json& request, const std::string& name) {
    // Each recorded header is a [name, value] pair, and names compare exactly, case included.
    // "<absent>" lets a missing header fail the EXPECT_EQ with readable text instead of throwing.
    for (const auto& header : request.at("headers")) {
        if (header.at(0).get<std::string>() == name) return header.at(1).get<std::string>();
    }
    return "<absent>";
}

TEST_F(MarketDataTokenTest, PostsTheTokenAsJsonAndReturnsTheKey) {
    const std::string token = issue_token();
    auto key = exchange_token_for_api_key(token, sim_endpoint());
    ASSERT_TRUE(key.has_value()) << key.error().text();
    EXPECT_EQ(*key, key_for(token));

    const auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("method"), "POST");
    EXPECT_EQ(seen[0].at("path"), "/marketdata/v1.0/zelvo/auth/api-keys");
    EXPECT_EQ(header_value(seen[0], "Content-Type"), "application/json");
    // The body must match byte for byte: {"payload":"<token>"} with no whitespace.
    EXPECT_EQ(seen[0].at("body"), R"({"payload":")" + token + R"("})");
}

TEST_F(MarketDataTokenTest, VerifiesTheHostNameOfADnsName) {
    const std::string token = issue_token();
    auto key = exchange_token_for_api_key(token, sim_endpoint("localhost"));
    ASSERT_TRUE(key.has_value()) << key.error().text();
    EXPECT_EQ(*key, key_for(token));

    // The same endpoint and roots that just succeeded must now fail in the handshake. The request
    // count staying at one shows that nothing was sent after the refusal.
    sim_->control({{"cmd", "set_market_data"}, {"certificate", "wrong_host"}});
    auto refused = exchange_token_for_api_key(token, sim_endpoint("localhost"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().text().starts_with("Realtime Token error, POST https://localhost:" +
                                                   std::to_string(sim_->market_data_port()) +
                                                   "/marketdata/v1.0/zelvo/auth/api-keys failed: TLS handshake failed: "))
        << refused.error().text();
    EXPECT_EQ(requests().size(), 1u);  // only the first exchange's
}

struct ReplyCase {
    const char* name;
    nlohmann::json mode;  // the service's answer
    std::string error;    // the whole display text; "{url}" stands for the exchange URL
};

TEST_F(MarketDataTokenTest, ReportsEachUnusableReply) {
    const ReplyCase cases[] = {
        {"status 401", {{"mode", "status"}},
         "Realtime Token error, POST {url} answered HTTP status 401 Unauthorized"},
        {"status 503", {{"mode", "status"}, {"options", {{"status", 503}}}},
         "Realtime Token error, POST {url} answered HTTP status 503 Service Unavailable"},
        {"body not JSON", {{"mode", "not_json"}},
         "Failed to read JSON: expected value at line 1 column 1"},
        {"body JSON but cut short", {{"mode", "not_json"}, {"options", {{"body", R"({"apiKey":"k)"}}}},
         "Failed to read JSON: EOF while parsing a string at line 1 column 12"},
        {"no apiKey", {{"mode", "no_api_key"}},
         R"(Realtime Token error, the market-data reply holds no text "apiKey")"},
        {"apiKey a number", {{"mode", "api_key_not_text"}},
         R"(Realtime Token error, the market-data reply holds no text "apiKey")"},
        {"apiKey null", {{"mode", "no_api_key"}, {"options", {{"body", R"({"apiKey":null})"}}}},
         R"(Realtime Token error, the market-data reply holds no text "apiKey")"},
        {"body an array", {{"mode", "no_api_key"}, {"options", {{"body", R"(["apiKey"])"}}}},
         R"(Realtime Token error, the market-data reply holds no text "apiKey")"},
        // Not followed: the empty body of the 302 is what is read.
        {"redirect", {{"mode", "redirect"}},
         "Failed to read JSON: EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->control({{"cmd", "clear_market_data"}});
        nlohmann::json command = c.mode;
        command["cmd"] = "set_market_data";
        sim_->control(command);
        auto key = exchange_token_for_api_key(issue_token(), sim_endpoint());
        ASSERT_FALSE(key.has_value());
        std::string expected = c.error;
        // Only the first "{url}" is replaced; 5 is the length of "{url}".
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, exchange_url());
        EXPECT_EQ(key.error().text(), expected);
        // clear_market_data runs at the top of each case, so this count covers that case alone. A
        // followed redirect or a retry would make it 2.
        EXPECT_EQ(requests().size(), 1u);  // one request, never a retry or a followed redirect
    }
}

// A loopback port nobody listens on.
std::uint16_t closed_port() {
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads which one
    // it chose. The socket is closed without listen(), so a connect there is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(MarketDataTokenTest, ReportsARequestThatCannotBeMade) {
    const std::string token = issue_token();
    const std::string prefix = "Realtime Token error, POST https://127.0.0.1:";
    const std::string path = "/marketdata/v1.0/zelvo/auth/api-keys failed: ";

    const std::uint16_t port = closed_port();
    // The roots are the simulator's CA here, so the only failure left is the refused connection.
    auto refused = exchange_token_for_api_key(token, {.host = "127.0.0.1", .port = port, .roots_file = sim_->ca_file()});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), prefix + std::to_string(port) + path + "could not connect: Connection refused");

    // With the "untrusted" certificate, verification fails even though the roots file is the
    // simulator's CA.
    sim_->control({{"cmd", "set_market_data"}, {"certificate", "untrusted"}});
    auto untrusted = exchange_token_for_api_key(token, sim_endpoint());
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_TRUE(untrusted.error().text().starts_with(prefix + std::to_string(sim_->market_data_port()) + path +
                                                     "TLS handshake failed: certificate verify failed"))
        << untrusted.error().text();

    // This fails while loading the roots, before any connection. The zero count below therefore
    // covers all three attempts: none reached an HTTP request.
    auto no_roots = exchange_token_for_api_key(token, {.host = "127.0.0.1", .port = sim_->market_data_port(),
                                                       .roots_file = "/nonexistent/roots.pem"});
    ASSERT_FALSE(no_roots.has_value());
    EXPECT_EQ(no_roots.error().text(), prefix + std::to_string(sim_->market_data_port()) + path +
                                           "loading the trusted roots: IO error: No such file or directory (os error 2)");
    EXPECT_EQ(requests().size(), 0u);
}

// The gateway's trust setting must not decide whom the key is handed to: the default roots are
// the public bundle's file, also when SSL_CERT_FILE names a CA that would accept the server.
TEST_F(MarketDataTokenTest, DefaultTrustIgnoresSslCertFile) {
    // The scoped SSL_CERT_FILE points at the simulator's CA for this test only.
    // X509_get_default_cert_file returns OpenSSL's built-in bundle path, not that variable's
    // value.
    ScopedEnv gateway_roots("SSL_CERT_FILE", sim_->ca_file().c_str());
    const MarketDataEndpoint production = default_market_data_endpoint();
    EXPECT_EQ(production.host, kMarketDataHost);
    EXPECT_EQ(production.port, 443);
    EXPECT_EQ(production.roots_file, X509_get_default_cert_file());

    // Pointing the default roots at the simulator must fail verification, with no request read,
    // even though the environment names a CA that would accept it.
    auto key = exchange_token_for_api_key(issue_token(), {.host = "127.0.0.1", .port = sim_->market_data_port(),
                                                          .roots_file = production.roots_file});
    ASSERT_FALSE(key.has_value());
    EXPECT_NE(key.error().text().find("TLS handshake failed: certificate verify failed"), std::string::npos)
        << key.error().text();
    EXPECT_EQ(requests().size(), 0u);
}

TEST_F(MarketDataTokenTest, EndpointInForceIsProductionUntilSet) {
    // The endpoint in force is held outside any fixture and can be set by other suites. Resetting
    // first makes the starting value known.
    reset_market_data_endpoint();
    EXPECT_EQ(market_data_endpoint(), default_market_data_endpoint());
    set_market_data_endpoint(sim_endpoint());
    EXPECT_EQ(market_data_endpoint(), sim_endpoint());
    reset_market_data_endpoint();
    EXPECT_EQ(market_data_endpoint(), default_market_data_endpoint());
}

}  // namespace
}  // namespace sdk_core
