// https_client.hpp
//
// One HTTPS POST and its complete response: TCP, TLS 1.2/1.3 verified against the roots of one
// PEM file only (never SSL_CERT_FILE or the system directory) with the host name (or IP
// address) checked against the certificate, by the same checks as the gateway connection
// (trusted_roots.hpp), one HTTP/1.1 request, one response read to its end.
// Redirects are not followed: a 3xx response is returned like any other. No request or response
// content is logged (the bodies carry credentials).
//
// Thread safety: keeps no state between calls; concurrent calls are independent. A call blocks
// the calling thread until the response is complete, an error occurs or a time-out passes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace sdk_core::transport {

struct HttpsPost {
    std::string host;            // DNS name or IP address (an IPv6 address without brackets)
    std::uint16_t port = 443;
    std::string target;          // path and query, starting with "/"
    std::string content_type;    // the Content-Type header
    std::string body;
    std::string roots_file;      // PEM file of the only roots the server may chain to
    // Name resolution is not covered by the time-outs (the system resolver's own limits apply).
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);  // TCP and TLS handshake
    std::chrono::milliseconds total_timeout = std::chrono::seconds(30);    // connect to last byte
};

struct HttpsResponse {
    unsigned status = 0;
    std::string reason;  // the reason phrase the server sent
    std::string body;
};

// Why a request could not be made or completed. `text` names the URL and the cause, such as
// "POST https://127.0.0.1:4443/x failed: could not connect: Connection refused".
struct HttpsError {
    std::string text;
};
std::string display_text(const HttpsError& e);
std::string debug_text(const HttpsError& e);

// "https://host[:port]target", the port left out when it is 443, an IPv6 address bracketed.
std::string https_url_text(const HttpsPost& request);

[[nodiscard]] Result<HttpsResponse, HttpsError> https_post(const HttpsPost& request);

}  // namespace sdk_core::transport
