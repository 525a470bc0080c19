#include "transport/base_websocket_client.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "core/log.hpp"
#include "support/gateway_sim_process.hpp"

namespace sdk_core::transport {
namespace {

using sdk_test::GatewaySimProcess;
using sdk_test::ScopedEnv;
using Json = nlohmann::json;

constexpr std::string_view kTarget = "sdk_core::transport::base_websocket_client";

std::unique_ptr<GatewaySimProcess> start_sim(GatewaySimProcess::Options options = {}) {
    std::string error;
    auto sim = GatewaySimProcess::start(options, error);
    EXPECT_NE(sim, nullptr) << error;
    return sim;
}

std::string connect_error_text(std::string_view url) {
    auto opened = connect_with_redirects(url);
    if (opened) return "connected";
    return display_text(opened.error());
}

std::string port_of(const std::string& url) {
    const auto colon = url.rfind(':');
    return url.substr(colon + 1, url.find('/', colon) - colon - 1);
}

std::string by_localhost(std::string url) { return url.replace(url.find("127.0.0.1"), 9, "localhost"); }

TEST(ConnectWithRedirects, PlainConnectSendsTheHandshakeHeadersInOrder) {
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    log::Capture capture;
    auto opened = connect_with_redirects(sim->url());
    ASSERT_TRUE(opened.has_value()) << display_text(opened.error());
    EXPECT_EQ(opened->reply.status, 101);
    EXPECT_FALSE(opened->is_tls);
    EXPECT_TRUE(capture.contains(log::Level::Debug, kTarget,
                                 "Trying to contact " + sim->url() + " at 127.0.0.1:" + port_of(sim->url()) + "..."));

    const Json handshakes = sim->control({{"cmd", "records"}}).at("handshakes");
    ASSERT_EQ(handshakes.size(), 1u);
    const Json& headers = handshakes[0].at("headers");
    ASSERT_EQ(headers.size(), 5u) << headers.dump();
    EXPECT_EQ(headers[0], Json::array({"Host", "127.0.0.1:" + port_of(sim->url())}));
    EXPECT_EQ(headers[1], Json::array({"Connection", "Upgrade"}));
    EXPECT_EQ(headers[2], Json::array({"Upgrade", "websocket"}));
    EXPECT_EQ(headers[3], Json::array({"Sec-WebSocket-Version", "13"}));
    EXPECT_EQ(headers[4][0], "Sec-WebSocket-Key");
    EXPECT_EQ(headers[4][1].get<std::string>().size(), 24u);  // 16 bytes in padded Base64
    EXPECT_EQ(handshakes[0].at("path"), "/TASP/XCPXWS");
}

TEST(ConnectWithRedirects, TlsTrustsExactlyTheRootsOfSslCertFile) {
    auto sim = start_sim({.tls = true});
    ASSERT_TRUE(sim);
    ScopedEnv no_dir("SSL_CERT_DIR", nullptr);
    {
        ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
        auto opened = connect_with_redirects(sim->url());
        ASSERT_TRUE(opened.has_value()) << display_text(opened.error());
        EXPECT_TRUE(opened->is_tls);

        // By name: the server name is sent and the certificate matched against "localhost",
        // whichever of its addresses answers.
        EXPECT_EQ(connect_error_text(by_localhost(sim->url())), "connected");
    }
    {
        ScopedEnv roots("SSL_CERT_FILE", "/nonexistent/roots.pem");
        EXPECT_EQ(connect_error_text(sim->url()), "IO error: No such file or directory (os error 2)");
        // The roots matter to TLS only.
        EXPECT_EQ(connect_error_text(sim->url_for("ws")), "connected");
    }
    {
        ScopedEnv roots("SSL_CERT_FILE", sim->untrusted_ca_file().c_str());
        const std::string text = connect_error_text(sim->url());
        EXPECT_TRUE(text.starts_with("IO error: certificate verify failed")) << text;
        EXPECT_NE(text.find("unable to get local issuer certificate"), std::string::npos) << text;
    }
}

std::string write_temp_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConnectWithRedirects, OnlyTheCertificateBlocksOfTheRootFileCount) {
    auto sim = start_sim({.tls = true});
    ASSERT_TRUE(sim);
    const std::string ca = read_text(sim->ca_file());
    const struct {
        const char* name;
        std::string content;
        std::string error;  // "connected", the exact text, or a prefix followed by "..."
    } cases[] = {
        {"other blocks and text around the root are skipped",
         "Test roots\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" + ca, "connected"},
        {"a broken block", ca + "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n",
         "IO error: Could not load PEM file \"PATH\": ..."},
        {"a block that is no certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + ca,
         "TLS error: ..."},
        {"no certificate at all", "nothing here\n",
         "IO error: certificate verify failed (SSL routines): unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_temp_file("roots.pem", c.content);
        ScopedEnv roots("SSL_CERT_FILE", path.c_str());
        const std::string text = connect_error_text(sim->url());
        if (c.error.ends_with("...")) {
            std::string prefix = c.error.substr(0, c.error.size() - 3);
            if (auto at = prefix.find("PATH"); at != std::string::npos) prefix.replace(at, 4, path);
            EXPECT_TRUE(text.starts_with(prefix)) << text;
        } else {
            EXPECT_EQ(text, c.error);
        }
    }
}

TEST(ConnectWithRedirects, EveryCertificateOfTheRootFileIsATrustAnchor) {
    auto sim = start_sim({.tls = true, .scenarios = {"tls_cert:which=intermediate"}});
    ASSERT_TRUE(sim);
    ScopedEnv no_dir("SSL_CERT_DIR", nullptr);
    // The server sends its certificate and the intermediate: either CA of the chain may be the
    // one trusted, the intermediate without the root that issued it.
    for (const std::string& roots_file : {sim->intermediate_ca_file(), sim->ca_file()}) {
        SCOPED_TRACE(roots_file);
        ScopedEnv roots("SSL_CERT_FILE", roots_file.c_str());
        EXPECT_EQ(connect_error_text(sim->url()), "connected");
        EXPECT_EQ(connect_error_text(by_localhost(sim->url())), "connected");
    }
}

TEST(ConnectWithRedirects, TlsRefusesACertificateThatDoesNotNameTheHost) {
    const struct {
        const char* certificate;
        bool by_name;
    } cases[] = {
        {"wrong_host", false},  // its one name is another host's
        {"cn_only", true},      // the host only in the common name, no alternative name
    };
    auto sim = start_sim({.tls = true});
    ASSERT_TRUE(sim);
    ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        sim->control({{"cmd", "set_scenario"}, {"name", "tls_cert"}, {"options", {{"which", c.certificate}}}});
        const std::string text = connect_error_text(c.by_name ? by_localhost(sim->url()) : sim->url());
        EXPECT_TRUE(text.starts_with("IO error: certificate verify failed")) << text;
        EXPECT_NE(text.find("mismatch"), std::string::npos) << text;
    }
}

TEST(ConnectWithRedirects, UrlErrorsComeBeforeAnyNameResolution) {
    log::Capture capture;
    const struct {
        const char* url;
        const char* error;
    } cases[] = {
        {"http://gateway.invalid/TASP/XCPXWS", "URL error: URL scheme not supported"},
        {"https://gateway.invalid/", "URL error: URL scheme not supported"},
        {"gateway.invalid:443", "URL error: URL scheme not supported"},
        {"/TASP/XCPXWS", "URL error: No host name in the URL"},
        {"ws://user@/TASP", "URL error: URL contains empty host name"},
        {"ws:///TASP", "HTTP format error: invalid format"},
        {"ws://gateway.invalid/a b", "HTTP format error: invalid uri character"},
        {"ws://127.0.0.1:1/x", "URL error: Unable to connect to ws://127.0.0.1:1/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(connect_error_text(c.url), c.error);
    }
    for (const auto& entry : capture.entries()) {  // only the refused port was ever contacted
        if (entry.message.starts_with("Trying to contact ")) {
            EXPECT_EQ(entry.message, "Trying to contact ws://127.0.0.1:1/x at 127.0.0.1:1...");
        }
    }
}

TEST(ConnectWithRedirects, FollowsARedirectToAnotherPortWithTheFirstHost) {
    auto sim = start_sim({.tls = true});
    ASSERT_TRUE(sim);
    ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
    const std::string first = sim->url_for("ws");
    const std::string target = sim->url() + "?hop=1";
    sim->control({{"cmd", "set_scenario"},
                  {"name", "redirect"},
                  {"options", {{"location", "custom"}, {"value", target}}}});
    log::Capture capture;
    auto opened = connect_with_redirects(first);
    ASSERT_TRUE(opened.has_value()) << display_text(opened.error());
    EXPECT_TRUE(opened->is_tls);
    EXPECT_TRUE(capture.contains(log::Level::Debug, kTarget, "Redirecting to " + target));

    const Json handshakes = sim->control({{"cmd", "records"}}).at("handshakes");
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_EQ(handshakes[0].at("listener"), "ws");
    EXPECT_EQ(handshakes[0].at("answer"), 302);
    EXPECT_EQ(handshakes[1].at("listener"), "wss");
    EXPECT_EQ(handshakes[1].at("path"), "/TASP/XCPXWS?hop=1");
    EXPECT_EQ(handshakes[1].at("headers")[0], Json::array({"Host", "127.0.0.1:" + port_of(first)}));
}

TEST(ConnectWithRedirects, RedirectFailures) {
    auto sim = start_sim({.tls = true});
    ASSERT_TRUE(sim);
    ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
    const struct {
        const char* name;
        Json options;
        const char* error;
        std::size_t attempts;
        const char* record;  // a record the failure leaves, or ""
    } cases[] = {
        {"301 without Location", {{"status", 301}, {"location", "none"}}, "HTTP error: 301 Moved Permanently", 1,
         "No `Location` found in redirect"},
        {"relative Location is not resolved", {{"location", "relative"}}, "URL error: URL scheme not supported", 1,
         "Redirecting to /TASP/XCPXWS?hop=1"},
        {"Location with a space", {{"location", "custom"}, {"value", "wss://a b/"}},
         "HTTP format error: invalid uri character", 1, ""},
        {"Location that is not visible ASCII", {{"location", "custom"}, {"value", "wss://h\u00e9/"}},
         "UTF-8 encoding error", 1, ""},
        {"upper-case scheme is refused", {{"location", "custom"}, {"value", "WSS://127.0.0.1:1/"}},
         "URL error: URL scheme not supported", 1, ""},
        {"wss to ws is refused", {{"location", "to_ws"}}, "HTTP error: 302 Found", 1, ""},
        {"a server that always redirects", {{"location", "loop"}}, "HTTP error: 302 Found", 255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->control({{"cmd", "clear"}});
        sim->control({{"cmd", "set_scenario"}, {"name", "redirect"}, {"options", c.options}});
        log::Capture capture;
        EXPECT_EQ(connect_error_text(sim->url()), c.error);
        EXPECT_EQ(sim->control({{"cmd", "records"}}).at("handshakes").size(), c.attempts);
        if (*c.record) {
            const bool found = capture.contains(log::Level::Warn, kTarget, c.record) ||
                               capture.contains(log::Level::Debug, kTarget, c.record);
            EXPECT_TRUE(found) << c.record;
        }
    }
    sim->control({{"cmd", "clear_scenario"}});
    sim->control({{"cmd", "set_scenario"}, {"name", "http_status"}, {"options", {{"status", 404}}}});
    EXPECT_EQ(connect_error_text(sim->url()), "HTTP error: 404 Not Found");
}

TEST(ConnectWithRedirects, ARefusalFailsOnceItsHeaderIsRead) {
    // Answers whose body has no end in sight: the socket stays open after them.
    const struct {
        const char* name;
        const char* answer;
        const char* error;
    } cases[] = {
        {"404 without a length", "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nNot Found\n",
         "HTTP error: 404 Not Found"},
        {"404 whose body is still to come", "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nNot",
         "HTTP error: 404 Not Found"},
        {"chunked 500", "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nerror\r\n",
         "HTTP error: 500 Internal Server Error"},
        {"302 without a length is followed",
         "HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:1/next\r\n\r\n",
         "URL error: Unable to connect to ws://127.0.0.1:1/next"},
    };
    auto sim = start_sim();
    ASSERT_TRUE(sim);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->control({{"cmd", "set_scenario"}, {"name", "http_raw"}, {"options", {{"data", c.answer}, {"close", false}}}});
        EXPECT_EQ(connect_error_text(sim->url()), c.error);
    }
}

TEST(ConnectWithRedirects, AServerThatNeverAnswersTheHandshakeTimesOut) {
    auto sim = start_sim({.tls = true, .scenarios = {"no_handshake"}});
    ASSERT_TRUE(sim);
    ScopedEnv roots("SSL_CERT_FILE", sim->ca_file().c_str());
    // TLS never answered, and a WebSocket request never answered: both at once, 10 s in all.
    auto tls = std::async(std::launch::async, [&] { return connect_error_text(sim->url()); });
    auto plain = std::async(std::launch::async, [&, url = sim->url_for("ws")] { return connect_error_text(url); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tls.get(), "IO error: Connection timed out (os error 110)");
    EXPECT_EQ(plain.get(), "IO error: Connection timed out (os error 110)");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

}  // namespace
}  // namespace sdk_core::transport
