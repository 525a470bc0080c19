// web_url.hpp
//
// Parsing of absolute URLs the way web browsers parse them (the WHATWG URL standard, without a
// base URL), with that parser's failure texts ("relative URL without a base", "empty host",
// "invalid port number", ...). The SDK object checks its gateway URL with it, so a user sees
// the same words for a mistyped address whatever the scheme.
//
// What a successful parse gives: the scheme in lower case, the host normalised (lower case,
// percent-decoded, international names in their "xn--" form, IPv4 and IPv6 addresses in their
// canonical text), the port unless it is the scheme's default, the path with "." and ".."
// segments resolved, and `text`, the whole normalised URL.
//
// International domain names are mapped with a small built-in subset of the Unicode IDNA
// tables (case folding through the C library, full-width forms, the ideographic full stops,
// disallowed control, private-use and non-character code points); labels are not
// NFC-normalised. An ASCII host, the form every gateway address takes, is handled exactly.
//
// Thread safety: pure functions and values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sdk_core {

enum class WebUrlError {
    EmptyHost,
    IdnaError,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    SetHostOnCannotBeABaseUrl,
    Overflow,
};

// The parser's words for each failure ("empty host", "invalid port number", ...).
std::string_view text(WebUrlError e) noexcept;
std::string display_text(WebUrlError e);
std::string debug_text(WebUrlError e);

struct WebUrl {
    std::string text;                 // the whole normalised URL
    std::string scheme;               // lower case, without ":"
    std::string username;             // percent-encoded, possibly empty
    std::string password;             // percent-encoded, possibly empty
    std::optional<std::string> host;  // serialised: "example.com", "127.0.0.1", "[::1]"; absent without authority
    std::optional<std::uint16_t> port;  // absent when not written or equal to the scheme's default
    std::string path;                 // serialised: "/TASP/XCPXWS"
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    // The explicit port, else the scheme's default (80 for ws and http, 443 for wss and https,
    // 21 for ftp); absent for other schemes without a port.
    std::optional<std::uint16_t> port_or_known_default() const;
    // The host without the brackets of an IPv6 address.
    std::optional<std::string> host_name() const;
};

// Parses `input` as an absolute URL. Leading and trailing C0 controls and spaces are ignored,
// tabs and line breaks anywhere are removed, as browsers do.
[[nodiscard]] Result<WebUrl, WebUrlError> parse_web_url(std::string_view input);

}  // namespace sdk_core
