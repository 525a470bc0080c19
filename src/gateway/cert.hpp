// cert.hpp
//
// The login certificate: the RSA private key and the X.509 certificate of a password-protected
// PKCS#12 file. Login loads it, checks its expiry and subject, and signs the personal ID with it;
// from then on every order-changing request is signed with it.
//
// A loaded Cert is complete: its serial number has a decimal text and its key is long enough to
// sign, so serial_text() and sign() cannot fail. A file that would break either is refused by
// load() (see there).
//
// Thread safety: a Cert is immutable after load(); every member may be called from any thread.
// It is shared (std::shared_ptr<const Cert>) between the SDK object and the connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "core/result.hpp"
#include "records/errors.hpp"

namespace sdk_core::gateway {

class Cert {
public:
    // Reads the PKCS#12 file at `path` with `password`. The first failure ends the load:
    //   the file does not open             CertFileOpenFail("<system message> (os error N)")
    //   it cannot be read, is not PKCS#12  CertFileReadError
    //   the key bags do not decrypt/parse  KeyError
    //   no private key comes out           PasswordError
    //   the first key is not an RSA key    PrivateKeyGenerateError
    //   the RSA modulus is under 46 octets PrivateKeyGenerateError (too short for a SHA-1 signature)
    //   the certificate bags do not open   PasswordError
    //   no X.509 certificate bag, the first does not decode, or its serial number has more than
    //   8 significant octets               CertFileReadError
    // Both RC2/3DES ("legacy") and AES/PBKDF2 files open. The key is not checked against the
    // certificate and the validity period is not looked at (login does that).
    [[nodiscard]] static Result<Cert, records::CertError> load(const std::string& path, std::string_view password);

    Cert(Cert&&) noexcept = default;
    Cert& operator=(Cert&&) noexcept = default;
    ~Cert();

    // The serial number in decimal, without sign or leading zeros ("1", "72057594037927935").
    // Leading zero octets of its encoding are ignored; the rest, at most 8 octets, reads as an
    // unsigned big-endian number.
    [[nodiscard]] const std::string& serial_text() const noexcept { return serial_text_; }

    // Whether the subject, rendered as an RFC 4514 string (last RDN first, "," between them, no
    // blanks), contains "CN=" followed by personal_id anywhere.
    [[nodiscard]] bool subject_matches(std::string_view personal_id) const;

    // The subject as subject_matches sees it ("CN=A123,OU=Trading,C=TW").
    [[nodiscard]] const std::string& subject_text() const noexcept { return subject_text_; }

    // The padded Base64 of the RSASSA-PKCS1-v1_5 signature with SHA-1 over the bytes of text.
    // Deterministic. Throws std::bad_alloc only when the crypto library runs out of memory.
    [[nodiscard]] std::string sign(std::string_view text) const;

    // The end of the certificate's validity, UTC, to the second.
    [[nodiscard]] std::chrono::sys_seconds not_after() const noexcept { return not_after_; }

private:
    struct FreePkey {
        void operator()(EVP_PKEY* p) const noexcept;
    };
    using PkeyPtr = std::unique_ptr<EVP_PKEY, FreePkey>;

    Cert(PkeyPtr key, std::string serial_text, std::string subject_text, std::chrono::sys_seconds not_after);

    PkeyPtr signing_key_;
    std::string serial_text_;
    std::string subject_text_;
    std::chrono::sys_seconds not_after_;
};

}  // namespace sdk_core::gateway
