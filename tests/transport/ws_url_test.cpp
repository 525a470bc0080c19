/*
 * Tests that parse_ws_url splits an absolute ws/wss URL into scheme, authority and
 * path-with-query, accepts a bare relative path, and reports malformed input as HTTP format
 * errors. They also fix the display text of each WebSocketError kind, and check that an Error
 * built from one still gives back the typed value and its status.
 */
#include "transport/ws_url.hpp"

#include <gtest/gtest.h>

namespace sdk_core::transport {
namespace {

TEST(ParseWsUrl, SplitsTheParts) {
    // The fragment is dropped from both path_and_query and text(), while the user information
    // stays in text().
    auto url = parse_ws_url("wss://user:pw@gw.example:8443/TASP/XCPXWS?a=1#frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "wss");
    EXPECT_EQ(url->host_and_port(), "gw.example:8443");  // user information dropped
    EXPECT_EQ(url->host(), "gw.example");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path_and_query, "/TASP/XCPXWS?a=1");
    EXPECT_EQ(url->text(), "wss://user:pw@gw.example:8443/TASP/XCPXWS?a=1");

    // host() strips the brackets, and with no port written port() gives nullopt rather than a
    // scheme default.
    auto bare = parse_ws_url("ws://[::1]");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->host(), "::1");
    EXPECT_TRUE(bare->host_is_ipv6_literal());
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->text(), "ws://[::1]/");  // an absolute URL always has a path

    // A path with no scheme is accepted: scheme stays empty and authority is nullopt.
    auto relative = parse_ws_url("/other/path?x");
    ASSERT_TRUE(relative.has_value());
    EXPECT_TRUE(relative->scheme.empty());
    EXPECT_FALSE(relative->authority.has_value());
    EXPECT_EQ(relative->path_and_query, "/other/path?x");

    auto upper = parse_ws_url("WSS://h/");  // kept as written: the connect compares it exactly
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->scheme, "WSS");
}

TEST(ParseWsUrl, RejectsWhatIsNoUri) {
    struct Case {
        const char* input;
        const char* error;
    };
    const Case cases[] = {
        {"", "HTTP format error: empty string"},
        {"ws://h/a b", "HTTP format error: invalid uri character"},
        {"ws://h/\xC3\xA9", "HTTP format error: invalid uri character"},
        {"1ws://h/", "HTTP format error: invalid scheme"},
        {"ws:///path", "HTTP format error: invalid format"},
        {"ws://a@b@c/", "HTTP format error: invalid authority"},
        {"ws://[::1/", "HTTP format error: invalid authority"},
        {"ws://h:65536/", "HTTP format error: invalid port number"},
        {"ws://h:8x/", "HTTP format error: invalid port number"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the input, so the failing case shows in the report.
        SCOPED_TRACE(c.input);
        auto url = parse_ws_url(c.input);
        // ASSERT ends the test here, so error() below is only read when parsing failed.
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(display_text(url.error()), c.error);
    }
}

TEST(WebSocketErrorText, EveryKind) {
    EXPECT_EQ(display_text(WebSocketError::already_closed()), "Trying to work with closed connection");
    EXPECT_EQ(display_text(WebSocketError::connection_closed()), "Connection closed normally");
    // The message for errno 2 comes from the system, so this text assumes the platform's wording.
    EXPECT_EQ(display_text(WebSocketError::io_errno(2)), "IO error: No such file or directory (os error 2)");
    EXPECT_EQ(display_text(WebSocketError::tls("bad")), "TLS error: bad");
    EXPECT_EQ(display_text(WebSocketError::send_after_closing()),
              "WebSocket protocol error: Sending after closing is not allowed");
    EXPECT_EQ(display_text(WebSocketError::utf8()), "UTF-8 encoding error");
    EXPECT_EQ(display_text(WebSocketError::url_scheme_not_supported()), "URL error: URL scheme not supported");
    EXPECT_EQ(display_text(WebSocketError::no_host_name()), "URL error: No host name in the URL");
    EXPECT_EQ(display_text(WebSocketError::empty_host_name()), "URL error: URL contains empty host name");
    EXPECT_EQ(display_text(WebSocketError::unable_to_connect("ws://h/")), "URL error: Unable to connect to ws://h/");
    EXPECT_EQ(display_text(WebSocketError::http(404)), "HTTP error: 404 Not Found");
    // A status outside the known table gets the placeholder phrase instead of a reason.
    EXPECT_EQ(display_text(WebSocketError::http(599)), "HTTP error: 599 <unknown status code>");
    EXPECT_EQ(display_text(WebSocketError::http_format("x")), "HTTP format error: x");

    const Error held = Error::from(WebSocketError::http(301));
    EXPECT_EQ(held.text(), "HTTP error: 301 Moved Permanently");
    // get returns a pointer, non-null only when the held error is a WebSocketError.
    ASSERT_NE(held.get<WebSocketError>(), nullptr);
    EXPECT_EQ(held.get<WebSocketError>()->status, 301);
}

}  // namespace
}  // namespace sdk_core::transport
