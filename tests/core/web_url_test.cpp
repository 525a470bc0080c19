/*
 * Checks parse_web_url: each bad input must fail with the exact text of its error, and each good
 * one must come back normalised with the expected host, default-aware port and path. One full URL
 * must also split into every part. Both tables are constexpr arrays of string views, and a loop
 * walks each one under SCOPED_TRACE.
 */
#include "core/web_url.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

struct FailureCase {
    std::string_view input;
    std::string_view error;
};

// Inputs with no usable scheme, such as an empty string, a leading digit or no colon, all read as
// relative. 65536 is one past the 16-bit port range and 0x100000000 is one past 32 bits. A host
// whose last label looks numeric, like a.b.0x, is parsed as IPv4 and fails there.
constexpr FailureCase kFailures[] = {
    {"x", "relative URL without a base"},
    {"", "relative URL without a base"},
    {"/TASP/XCPXWS", "relative URL without a base"},
    {"1ws://h/", "relative URL without a base"},
    {"ws//h", "relative URL without a base"},
    {"ws://", "empty host"},
    {"wss://?x", "empty host"},
    {"ws://:80/", "empty host"},
    {"ws://user@/", "empty host"},
    {"foo://:80/", "empty host"},
    {"foo://u@/", "empty host"},
    {"ws://h:99999/", "invalid port number"},
    {"ws://h:65536", "invalid port number"},
    {"ws://h:8o/", "invalid port number"},
    {"ws://h:-1/", "invalid port number"},
    {"foo://h:1x/", "invalid port number"},
    {"wss://[::1", "invalid IPv6 address"},
    {"ws://[1::2::3]/", "invalid IPv6 address"},
    {"ws://[::1.2.3]/", "invalid IPv6 address"},
    {"ws://[g::]/", "invalid IPv6 address"},
    {"ws://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
    {"ws://1.2.3.256/", "invalid IPv4 address"},
    {"ws://1.2.3.4.5/", "invalid IPv4 address"},
    {"ws://0x100000000/", "invalid IPv4 address"},
    {"ws://1.2.3.09/", "invalid IPv4 address"},
    {"ws://a.b.0x/", "invalid IPv4 address"},
    {"ws://a b/", "invalid domain character"},
    {"ws://h%20/", "invalid domain character"},
    {"ws://exa<mple/", "invalid domain character"},
    {"ws://a^b/", "invalid domain character"},
    {"ws://a%zz/", "invalid domain character"},
    {"foo://a b/", "invalid domain character"},
    {"ws://xn--a_b.com/", "invalid international domain name"},
    {"ws://\xC2\x80.com/", "invalid international domain name"},
    {"ws://%ff/", "invalid international domain name"},
    {"ws://xn--/", "invalid international domain name"},
    // Host errors come before port errors.
    {"ws://a b:99999/", "invalid domain character"},
};

TEST(ParseWebUrl, FailsWithTheParserText) {
    for (const auto& c : kFailures) {
        SCOPED_TRACE(c.input);
        auto url = parse_web_url(c.input);
        // The streamed text is evaluated only when the assertion fails, that is when url holds a
        // value, so url->text is never read from an error.
        ASSERT_FALSE(url.has_value()) << url->text;
        EXPECT_EQ(text(url.error()), c.error);
    }
}

// For a scheme with no known default, such as foo, a URL without a port expects -1, and its host
// keeps its letter case, as with H.
struct SuccessCase {
    std::string_view input;
    std::string_view text;
    std::string_view host;
    int port;  // port_or_known_default, -1 for none
    std::string_view path;
};

constexpr SuccessCase kSuccesses[] = {
    {"wss://gateway.example.invalid/TASP/XCPXWS", "wss://gateway.example.invalid/TASP/XCPXWS",
     "gateway.example.invalid", 443, "/TASP/XCPXWS"},
    {"WSS://Example.COM:443/a", "wss://example.com/a", "example.com", 443, "/a"},
    {"ws://h:80/", "ws://h/", "h", 80, "/"},
    {"wss://h:80/", "wss://h:80/", "h", 80, "/"},
    {"ws://127.0.0.1:8080", "ws://127.0.0.1:8080/", "127.0.0.1", 8080, "/"},
    {"ws://[::1]:9000/x?y#z", "ws://[::1]:9000/x?y#z", "[::1]", 9000, "/x"},
    {"ws://[0:0:0:0:0:0:0:1]/", "ws://[::1]/", "[::1]", 80, "/"},
    {"ws://[1:0:0:2:0:0:3:0]/", "ws://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]", 80, "/"},
    {"ws://[::ffff:1.2.3.4]/", "ws://[::ffff:102:304]/", "[::ffff:102:304]", 80, "/"},
    {"ws://0x7f.1/", "ws://127.0.0.1/", "127.0.0.1", 80, "/"},
    {"ws://1.2.3.4./", "ws://1.2.3.4/", "1.2.3.4", 80, "/"},
    {"ws://h:/", "ws://h/", "h", 80, "/"},
    {"ws:h/a/../b/./c", "ws://h/b/c", "h", 80, "/b/c"},
    {"ws:\\\\h\\a\\..", "ws://h/", "h", 80, "/"},
    {"ws://h/%2e%2E/x/.", "ws://h/x/", "h", 80, "/x/"},
    {"ws://h/a b\"{}", "ws://h/a%20b%22%7B%7D", "h", 80, "/a%20b%22%7B%7D"},
    {"ws://h/?a'b c#d e", "ws://h/?a%27b%20c#d%20e", "h", 80, "/"},
    {"ws://u:p@h/", "ws://u:p@h/", "h", 80, "/"},
    {"ws://u@v@h/", "ws://u%40v@h/", "h", 80, "/"},
    {" \x01ws://h\t/x\n ", "ws://h/x", "h", 80, "/x"},
    {"ws://h%41.com/", "ws://ha.com/", "ha.com", 80, "/"},
    {"ws://b\xC3\xBC" "cher.example/", "ws://xn--bcher-kva.example/", "xn--bcher-kva.example", 80, "/"},
    {"ws://B\xC3\x9C" "CHER.example/", "ws://xn--bcher-kva.example/", "xn--bcher-kva.example", 80, "/"},
    {"ws://\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85\xEF\xBC\x8E" "com/",
     "ws://example.com/", "example.com", 80, "/"},
    {"ws://xn--bcher-kva.example/", "ws://xn--bcher-kva.example/", "xn--bcher-kva.example", 80, "/"},
    {"ws://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB8\xAC\xE8\xA9\xA6/", "ws://xn--fsqu00a.xn--g6w251d/",
     "xn--fsqu00a.xn--g6w251d", 80, "/"},
    {"ws://a\xC2\xAD" "b/", "ws://ab/", "ab", 80, "/"},
    {"foo://H:99/p", "foo://H:99/p", "H", 99, "/p"},
    // A host and port without a scheme reads as the scheme "example.com" with an opaque path.
    {"example.com:443", "example.com:443", "", -1, "443"},
    {"foo://h", "foo://h", "h", -1, ""},
    {"mailto:a@b", "mailto:a@b", "", -1, "a@b"},
    {"file:///C:/x", "file:///C:/x", "", -1, "/C:/x"},
    {"file://localhost/etc", "file:///etc", "", -1, "/etc"},
};

TEST(ParseWebUrl, NormalisesGoodUrls) {
    for (const auto& c : kSuccesses) {
        SCOPED_TRACE(c.input);
        auto url = parse_web_url(c.input);
        // As above, error() is read only when the parse gave no value.
        ASSERT_TRUE(url.has_value()) << text(url.error());
        EXPECT_EQ(url->text, c.text);
        EXPECT_EQ(url->host.value_or(""), c.host);
        EXPECT_EQ(url->path, c.path);
        const auto port = url->port_or_known_default();
        // An empty optional port becomes -1, so one int column covers both cases.
        EXPECT_EQ(port ? int{*port} : -1, c.port);
    }
}

// username and password keep their percent-encoding, while host_name gives the address without the
// brackets that host keeps.
TEST(ParseWebUrl, SplitsAuthorityQueryAndFragment) {
    auto url = parse_web_url("wss://user:pa%20ss@[::1]:8443/a/b?q=1#frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "wss");
    EXPECT_EQ(url->username, "user");
    EXPECT_EQ(url->password, "pa%20ss");
    EXPECT_EQ(url->host_name(), "::1");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->query, "q=1");
    EXPECT_EQ(url->fragment, "frag");
}

}  // namespace
}  // namespace sdk_core
