/*
 * Builds the trust rules shared by the TLS clients: a fresh X509 store is filled from one PEM file
 * or from the system's default CA file and directory, then handed to the SSL context with peer
 * verification and partial chains switched on. load_pem_file reads block after block, skips blocks
 * that are not certificates, and treats only PEM's "no start line" error as the end of the file.
 * OpenSSL errors are taken off the thread's error queue and turned into WebSocketError reasons,
 * and the queue is cleared each time so a later call starts clean. expect_server_host and
 * with_verify_verdict work on one connection's SSL object.
 */
#include "transport/trusted_roots.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include "core/text_escape.hpp"

namespace sdk_core::transport {
namespace {

// Deleter that calls the OpenSSL free function given as the template argument, so each unique_ptr
// alias below releases its object with the matching call.
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const noexcept {
        Free(p);
    }
};
using BioPtr = std::unique_ptr<BIO, FreeWith<BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, FreeWith<X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE_free>>;

// Frees the name, header and data buffers that PEM_read_bio allocates for each block.
struct OpenSslFree {
    void operator()(void* p) const noexcept { OPENSSL_free(p); }
};

// The reason of the oldest queued OpenSSL error (queue cleared), or the fallback.
std::string take_openssl_reason(const char* fallback) {
    // ERR_get_error pops the oldest error; the clear drops any later ones so they cannot leak into
    // the next reason.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : fallback;
}

Result<void, WebSocketError> load_pem_file(X509_STORE* store, const std::string& path) {
    // Opened with stdio first so that a missing file gives the system's own text.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return fail(WebSocketError::io_errno(errno));
    // With BIO_CLOSE, freeing the BIO also closes the FILE, so the file is closed by hand only
    // when the BIO could not be made.
    BioPtr bio(BIO_new_fp(file, BIO_CLOSE));
    if (!bio) {
        std::fclose(file);
        return fail(WebSocketError::io("Could not load PEM file " + quoted_debug(path) + ": out of memory"));
    }
    // Clears stale errors so the error peeked after a failed read comes from this file.
    ERR_clear_error();
    for (;;) {
        char* raw_name = nullptr;
        char* raw_header = nullptr;
        unsigned char* raw_data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &raw_name, &raw_header, &raw_data, &length) != 1) {
            const unsigned long code = ERR_peek_last_error();
            // A file with no blocks at all ends here too and loads successfully, adding nothing.
            if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
                ERR_clear_error();  // no further block: the end of the file
                return {};
            }
            return fail(WebSocketError::io("Could not load PEM file " + quoted_debug(path) + ": " +
                                           take_openssl_reason("malformed PEM block")));
        }
        std::unique_ptr<char, OpenSslFree> name(raw_name);
        std::unique_ptr<char, OpenSslFree> header(raw_header);
        std::unique_ptr<unsigned char, OpenSslFree> data(raw_data);
        // Blocks such as private keys are skipped; only the bytes of a certificate block are
        // decoded.
        if (std::strcmp(name.get(), "CERTIFICATE") != 0) continue;
        const unsigned char* cursor = data.get();
        // length is the size of the decoded block; d2i_X509 advances cursor past what it parsed.
        X509Ptr cert(d2i_X509(nullptr, &cursor, length));
        if (!cert) return fail(WebSocketError::tls(take_openssl_reason("invalid certificate")));
        if (X509_STORE_add_cert(store, cert.get()) != 1) {
            const unsigned long code = ERR_peek_last_error();
            // The same root twice in one file is harmless.
            if (ERR_GET_REASON(code) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
                return fail(WebSocketError::tls(take_openssl_reason("certificate not accepted as a root")));
            }
            ERR_clear_error();
        }
    }
}

// Hands `store` to `context` and makes the context verify every server against it.
void adopt_store(ssl_ctx_st* context, StorePtr store) {
    SSL_CTX_set_cert_store(context, store.release());  // the context takes ownership
    // Keeps the context's current verify callback and changes only the mode.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(context));
    // Every root is a trust anchor, an intermediate CA too: a chain may end at any of them.
    X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context), X509_V_FLAG_PARTIAL_CHAIN);
}

}  // namespace

Result<void, WebSocketError> limit_tls_versions(ssl_ctx_st* context) {
    // Both bounds must take: a server that offers only TLS 1.1 then fails the handshake.
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) != 1) {
        return fail(WebSocketError::tls(take_openssl_reason("could not set the TLS versions")));
    }
    return {};
}

Result<void, WebSocketError> install_trusted_roots(ssl_ctx_st* context) {
    StorePtr store(X509_STORE_new());
    if (!store) return fail(WebSocketError::tls("could not create a certificate store"));
    if (const char* path = std::getenv("SSL_CERT_FILE")) {
        if (auto loaded = load_pem_file(store.get(), path); !loaded) return loaded;
    } else {
        // Missing default locations simply add nothing.
        X509_STORE_load_file(store.get(), X509_get_default_cert_file());
        X509_STORE_load_path(store.get(), X509_get_default_cert_dir());
        // Drops whatever errors the two loads queued, because a missing default file or directory
        // is not a failure.
        ERR_clear_error();
    }
    // The store reaches the context only after loading succeeded; on an earlier return StorePtr
    // frees it and the context keeps its old store.
    adopt_store(context, std::move(store));
    return {};
}

Result<void, WebSocketError> install_roots_from_file(ssl_ctx_st* context, const std::string& path) {
    StorePtr store(X509_STORE_new());
    if (!store) return fail(WebSocketError::tls("could not create a certificate store"));
    if (auto loaded = load_pem_file(store.get(), path); !loaded) return loaded;
    adopt_store(context, std::move(store));
    return {};
}

Result<void, WebSocketError> expect_server_host(ssl_st* ssl, const std::string& host) {
    boost::system::error_code not_an_address;
    boost::asio::ip::make_address(host, not_an_address);
    if (not_an_address) {
        // With the subject never checked, a certificate that names the host only in its common
        // name does not match.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        // The name is both sent as SNI and required in the certificate; either call failing ends
        // with the OpenSSL reason.
        if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
            return fail(WebSocketError::tls(take_openssl_reason("invalid server name")));
        }
    } else if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1) {
        return fail(WebSocketError::tls(take_openssl_reason("invalid server address")));
    }
    return {};
}

std::string with_verify_verdict(std::string reason, const ssl_st* ssl) {
    if (!ssl) return reason;
    const long verdict = SSL_get_verify_result(ssl);
    // The verdict is appended only on a failed check, turning "handshake failed" into e.g.
    // "handshake failed: certificate has expired".
    if (verdict != X509_V_OK) {
        reason += ": ";
        reason += X509_verify_cert_error_string(verdict);
    }
    return reason;
}

}  // namespace sdk_core::transport
