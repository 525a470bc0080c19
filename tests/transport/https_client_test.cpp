/*
 * Tests https_post and https_url_text. One test points the client at a loopback listener that
 * never answers, so the TLS handshake stalls and must fail at the connect time-out rather than the
 * total one. Another runs a table of certificates, host names and trust roots against a gateway
 * simulator's market-data service, expecting either an HTTP answer or an exact handshake failure
 * text. The last test checks how the request's URL is written.
 */
#include "transport/https_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "support/gateway_sim_process.hpp"

namespace sdk_core::transport {
namespace {

using namespace std::chrono_literals;

// A loopback listener whose connections are accepted by the kernel and never answered.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port zero, left by the value-initialisation, lets the kernel pick a free port, which
        // getsockname then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // sin_port comes back in network byte order; ntohs turns it into the number that requests
        // use.
        port_ = ntohs(address.sin_port);
    }
    // The listening socket and any connections still queued on it close with the object.
    ~SilentListener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The kernel completes the TCP connect from the listen backlog, so only the TLS handshake waits;
// it fails after the 200 ms connect limit, well before the 5 s total.
TEST(HttpsPost, TlsHandshakeThatNeverEndsFailsAtTheConnectTimeOut) {
    SilentListener listener;
    const HttpsPost request{.host = "127.0.0.1", .port = listener.port(), .target = "/x",
                            .content_type = "application/json", .body = "{}",
                            .roots_file = X509_get_default_cert_file(), .connect_timeout = 200ms, .total_timeout = 5s};
    const auto start = std::chrono::steady_clock::now();
    auto response = https_post(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().text,
              "POST https://127.0.0.1:" + std::to_string(listener.port()) + "/x failed: TLS handshake failed: timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);  // the connect limit, not the overall one
}

// The simulator's market-data service presents the chosen certificate; the gateway is not used.
TEST(HttpsPost, ChecksTheServerLikeTheGatewayConnection) {
    std::string error;
    // Default options; on failure the pointer is null and error holds the reason, which the
    // assertion prints.
    auto sim = sdk_test::GatewaySimProcess::start({}, error);
    ASSERT_NE(sim, nullptr) << error;
    // Each case names the certificate the service presents, the host the client asks for, the
    // roots the client trusts and the expected outcome.
    const struct {
        const char* certificate;
        std::string host;
        std::string roots_file;
        std::string outcome;  // "answered", or the failure's text after "failed: "
    } cases[] = {
        {"default", "localhost", sim->ca_file(), "answered"},
        // The chain ends at a trusted intermediate; its root is not trusted.
        {"intermediate", "127.0.0.1", sim->intermediate_ca_file(), "answered"},
        {"intermediate", "localhost", sim->intermediate_ca_file(), "answered"},
        // "localhost" only as the common name: no DNS name of the certificate matches.
        {"cn_only", "localhost", sim->ca_file(),
         "TLS handshake failed: certificate verify failed (SSL routines): hostname mismatch"},
        {"untrusted", "127.0.0.1", sim->ca_file(),
         "TLS handshake failed: certificate verify failed (SSL routines): unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " as " + c.host);
        // The certificate is switched before each request, so each handshake meets only its own
        // case's certificate.
        sim->control({{"cmd", "set_market_data"}, {"certificate", c.certificate}});
        const HttpsPost request{.host = c.host, .port = sim->market_data_port(),
                                .target = "/x", .content_type = "application/json",
                                .body = "{}", .roots_file = c.roots_file};
        auto response = https_post(request);
        if (c.outcome == "answered") {
            ASSERT_TRUE(response.has_value()) << response.error().text;
            EXPECT_EQ(response->status, 404u);  // the service's answer to an unknown path
        } else {
            ASSERT_FALSE(response.has_value());
            // The URL is built with https_url_text because the simulator's port is only known at
            // run time.
            EXPECT_EQ(response.error().text, "POST " + https_url_text(request) + " failed: " + c.outcome);
        }
    }
}

TEST(HttpsPost, UrlTextLeavesOutTheDefaultPortAndBracketsIpv6) {
    // Port 443 is left out; an IPv6 host is bracketed so its colons are not read as the port
    // separator.
    EXPECT_EQ(https_url_text({.host = "md.example", .port = 443, .target = "/a", .content_type = {}, .body = {}, .roots_file = {}}), "https://md.example/a");
    EXPECT_EQ(https_url_text({.host = "::1", .port = 8443, .target = "/a", .content_type = {}, .body = {}, .roots_file = {}}), "https://[::1]:8443/a");
}

}  // namespace
}  // namespace sdk_core::transport
