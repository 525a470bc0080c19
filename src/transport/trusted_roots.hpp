// trusted_roots.hpp
//
// How every TLS client of ours (the "wss" gateway connection and the HTTPS client) decides to
// trust a server, so that both apply the same checks: TLS 1.2 or 1.3 only; the server's chain
// must verify against the installed roots, each of them a trust anchor whether self-signed or
// not (a chain verifies once it reaches any of them); and the certificate must name the host
// the client asked for, a DNS name among its DNS names only (never its subject's common name,
// as current TLS clients do), an IP address among its IP addresses.
//
// The roots of a "wss" connection: exactly the "CERTIFICATE" blocks of the PEM file named by
// the environment variable SSL_CERT_FILE when it is set (the system store is then not read at
// all), else the system's default roots (its default CA file and directory; the SSL_CERT_FILE /
// SSL_CERT_DIR overrides OpenSSL would otherwise honour are not consulted).
//
// Thread safety: reads the environment and files; no shared state.
#pragma once

#include <string>

#include "core/result.hpp"
#include "transport/websocket_error.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX
struct ssl_st;      // OpenSSL's SSL

namespace sdk_core::transport {

// Limits `context` to TLS 1.2 and 1.3. Error: OpenSSL refuses (Tls).
[[nodiscard]] Result<void, WebSocketError> limit_tls_versions(ssl_ctx_st* context);

// Replaces the trust store of `context` with the roots of a "wss" connection (above) and makes
// it verify every server against them. Errors: the file cannot be opened or its PEM cannot be
// parsed (Io), a block is not a usable X.509 certificate (Tls).
[[nodiscard]] Result<void, WebSocketError> install_trusted_roots(ssl_ctx_st* context);

// The same with exactly the "CERTIFICATE" blocks of the PEM file at `path`; no environment
// variable and no system location is consulted. Errors as above.
[[nodiscard]] Result<void, WebSocketError> install_roots_from_file(ssl_ctx_st* context, const std::string& path);

// Makes `ssl` check the server's certificate against `host` (a DNS name, also sent as the
// server name, or an IP address; an IPv6 address without brackets). Error: OpenSSL refuses the
// name or address (Tls).
[[nodiscard]] Result<void, WebSocketError> expect_server_host(ssl_st* ssl, const std::string& host);

// `reason` of a failed TLS handshake, followed by ": " and the certificate check's verdict when
// that check failed (`ssl` may be null: no verdict).
std::string with_verify_verdict(std::string reason, const ssl_st* ssl);

}  // namespace sdk_core::transport
