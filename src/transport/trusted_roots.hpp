// trusted_roots.hpp
//
// The roots a "wss" connection trusts: exactly the "CERTIFICATE" blocks of the PEM file named
// by the environment variable SSL_CERT_FILE when it is set (the system store is then not read
// at all), else the system's default roots (its default CA file and directory; the
// SSL_CERT_FILE / SSL_CERT_DIR overrides OpenSSL would otherwise honour are not consulted).
//
// Thread safety: reads the environment and files; no shared state.
#pragma once

#include <string>

#include "core/result.hpp"
#include "transport/websocket_error.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace sdk_core::transport {

// Replaces the trust store of `context` with the roots above, each of them a trust anchor
// whether self-signed or not (a chain verifies once it reaches any of them). Errors: the file cannot be opened
// or its PEM cannot be parsed (Io), a block is not a usable X.509 certificate (Tls).
[[nodiscard]] Result<void, WebSocketError> install_trusted_roots(ssl_ctx_st* context);

// Replaces the trust store of `context` with exactly the "CERTIFICATE" blocks of the PEM file at
// `path`; no environment variable and no system location is consulted. Errors as above.
[[nodiscard]] Result<void, WebSocketError> install_roots_from_file(ssl_ctx_st* context, const std::string& path);

}  // namespace sdk_core::transport
