// trusted_roots.hpp
//
// The roots a "wss" connection trusts: exactly the "CERTIFICATE" blocks of the PEM file named
// by the environment variable SSL_CERT_FILE when it is set (the system store is then not read
// at all), else the system's default roots (its default CA file and directory; the
// SSL_CERT_FILE / SSL_CERT_DIR overrides OpenSSL would otherwise honour are not consulted).
//
// Thread safety: reads the environment and files; no shared state.
#pragma once

#include "core/result.hpp"
#include "transport/websocket_error.hpp"

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace sdk_core::transport {

// Replaces the trust store of `context` with the roots above. Errors: the file cannot be opened
// or its PEM cannot be parsed (Io), a block is not a usable X.509 certificate (Tls).
[[nodiscard]] Result<void, WebSocketError> install_trusted_roots(ssl_ctx_st* context);

}  // namespace sdk_core::transport
