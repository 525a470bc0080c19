// cert.cpp
//
// PKCS#12 reading with OpenSSL 3. The bags are walked by hand rather than through
// PKCS12_parse so that each failure of the load keeps its own error value: the key bags are
// read first (every authenticated safe decrypted with the password), then the certificate bags.
#include "gateway/cert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "core/base64.hpp"

namespace sdk_core::gateway {
namespace {

using records::CertError;

template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* p) const noexcept {
        Free(p);
    }
};
using X509Ptr = std::unique_ptr<X509, FreeWith<X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, FreeWith<PKCS12_free>>;
using P8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreeWith<PKCS8_PRIV_KEY_INFO_free>>;
using BioPtr = std::unique_ptr<BIO, FreeWith<BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
struct OpensslFree {
    void operator()(unsigned char* p) const noexcept { OPENSSL_free(p); }
};

struct FreeAuthsafes {
    void operator()(STACK_OF(PKCS7) * p) const noexcept { sk_PKCS7_pop_free(p, PKCS7_free); }
};
using AuthsafesPtr = std::unique_ptr<STACK_OF(PKCS7), FreeAuthsafes>;
struct FreeBags {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * p) const noexcept { sk_PKCS12_SAFEBAG_pop_free(p, PKCS12_SAFEBAG_free); }
};
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeBags>;

// The smallest RSA modulus, in octets, that holds a PKCS#1 v1.5 signature with the SHA-1
// DigestInfo: 35 octets of DigestInfo plus 11 of padding.
constexpr int kMinimumModulusOctets = 46;
constexpr std::size_t kMaximumSerialOctets = 8;

// RC2 and 3DES (files written by older tools and by "openssl pkcs12 -legacy") live in the
// legacy provider; loading any provider explicitly stops the default one from loading by
// itself, so both are loaded. They stay loaded for the life of the process; their handles are
// kept so that the providers stay owned to the end (a dropped handle is a leak at exit).
void load_providers() {
    static const std::array<OSSL_PROVIDER*, 2> providers = {OSSL_PROVIDER_load(nullptr, "legacy"),
                                                            OSSL_PROVIDER_load(nullptr, "default")};
    static_cast<void>(providers);
}

Result<std::string, CertError> read_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return fail(CertError::cert_file_open_fail("file name contained an unexpected NUL byte"));
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        return fail(CertError::cert_file_open_fail(
            fmt::format("{} (os error {})", std::system_category().message(code), code)));
    }
    std::string bytes;
    char buffer[16384];
    bool failed = false;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed) return fail(CertError::cert_file_read());
    return bytes;
}

// Every safe bag of the file, the encrypted safes decrypted with the password; nested
// safe-contents bags are flattened in place. nullopt when a safe does not decrypt or parse.
class SafeBags {
public:
    static std::optional<SafeBags> open(const PKCS12& p12, std::string_view password) {
        SafeBags out;
        AuthsafesPtr safes(PKCS12_unpack_authsafes(&p12));
        if (!safes) return std::nullopt;
        for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
            PKCS7* safe = sk_PKCS7_value(safes.get(), i);
            BagsPtr bags;
            int nid = OBJ_obj2nid(safe->type);
            if (nid == NID_pkcs7_data) {
                bags.reset(PKCS12_unpack_p7data(safe));
            } else if (nid == NID_pkcs7_encrypted) {
                bags.reset(PKCS12_unpack_p7encdata(safe, password.data(), static_cast<int>(password.size())));
            } else {
                continue;  // enveloped (public-key) safes are not used by password files
            }
            if (!bags) return std::nullopt;
            out.add(bags.get());
            out.owned_.push_back(std::move(bags));
        }
        return out;
    }

    const std::vector<const PKCS12_SAFEBAG*>& bags() const noexcept { return flat_; }

private:
    void add(const STACK_OF(PKCS12_SAFEBAG) * bags) {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_safeContentsBag) {
                add(PKCS12_SAFEBAG_get0_safes(bag));
            } else {
                flat_.push_back(bag);
            }
        }
    }

    std::vector<BagsPtr> owned_;
    std::vector<const PKCS12_SAFEBAG*> flat_;
};

// The first private key of the bags, in bag order. A shrouded bag that does not decrypt with the
// password yields nothing and is passed over.
struct FirstKey {
    P8Ptr owned;                                // the decrypted key of a shrouded bag
    const PKCS8_PRIV_KEY_INFO* key = nullptr;   // owned, or inside a plain key bag
};
FirstKey first_private_key(const SafeBags& safe_bags, std::string_view password) {
    FirstKey first;
    for (const PKCS12_SAFEBAG* bag : safe_bags.bags()) {
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag: first.key = PKCS12_SAFEBAG_get0_p8inf(bag); break;
        case NID_pkcs8ShroudedKeyBag:
            first.owned.reset(PKCS12_decrypt_skey(bag, password.data(), static_cast<int>(password.size())));
            first.key = first.owned.get();
            break;
        default: break;
        }
        if (first.key) break;
    }
    return first;
}

// The RSASSA-PKCS1-v1_5 signature with SHA-1 over text; nullopt when the crypto library fails.
std::optional<std::string> sha1_rsa_signature(EVP_PKEY& key, std::string_view text) {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) return std::nullopt;
    // PKCS#1 v1.5 padding is the default for RSA keys.
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, &key) != 1) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(EVP_PKEY_get_size(&key));
    std::string signature(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
        return std::nullopt;
    }
    signature.resize(size);
    return signature;
}

Result<PkeyPtr, CertError> rsa_signing_key(const PKCS8_PRIV_KEY_INFO& p8) {
    PkeyPtr key(EVP_PKCS82PKEY(&p8));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return fail(CertError::private_key_generate());
    if (EVP_PKEY_get_size(key.get()) < kMinimumModulusOctets) return fail(CertError::private_key_generate());
    // A damaged file can hold RSA parameters that decode but do not sign; one trial signature
    // refuses such a key here, so that sign() of a loaded Cert cannot fail.
    if (!sha1_rsa_signature(*key, "")) return fail(CertError::private_key_generate());
    return key;
}

// The content octets of the serial number's DER encoding, leading zero octets dropped, read as
// an unsigned big-endian number; nullopt when more than 8 octets remain.
std::optional<std::string> serial_text_of(const X509& certificate) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(&certificate);
    unsigned char* der = nullptr;
    int length = i2d_ASN1_INTEGER(serial, &der);
    if (length <= 0) return std::nullopt;
    std::unique_ptr<unsigned char, OpensslFree> owned(der);
    // Tag, then the length in short form or in long form (0x80 | number of length octets).
    std::size_t pos = 1;
    std::size_t size = static_cast<std::size_t>(length);
    if (pos >= size) return std::nullopt;
    unsigned char first = der[pos++];
    if (first & 0x80) pos += first & 0x7F;
    std::uint64_t value = 0;
    std::size_t significant = 0;
    for (; pos < size; ++pos) {
        if (significant == 0 && der[pos] == 0) continue;
        if (++significant > kMaximumSerialOctets) return std::nullopt;
        value = (value << 8) | der[pos];
    }
    return fmt::format("{}", value);
}

std::string subject_text_of(const X509& certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) throw std::bad_alloc();
    // RFC 2253 layout (last RDN first, "," without blanks, short names, RFC escapes), but UTF-8
    // characters are written as they are instead of as \XX escapes, as RFC 4514 allows.
    constexpr unsigned long kFlags = XN_FLAG_RFC2253 & ~static_cast<unsigned long>(ASN1_STRFLGS_ESC_MSB);
    if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(&certificate), 0, kFlags) < 0) return {};
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::chrono::sys_seconds> not_after_of(const X509& certificate) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(&certificate), &tm) != 1) return std::nullopt;
    using namespace std::chrono;
    auto day = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
               std::chrono::day{static_cast<unsigned>(tm.tm_mday)};
    return sys_days{day} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

}  // namespace

void Cert::FreePkey::operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }

Cert::Cert(PkeyPtr key, std::string serial_text, std::string subject_text, std::chrono::sys_seconds not_after)
    : signing_key_(std::move(key)),
      serial_text_(std::move(serial_text)),
      subject_text_(std::move(subject_text)),
      not_after_(not_after) {}

Cert::~Cert() = default;

Result<Cert, CertError> Cert::load(const std::string& path, std::string_view password) {
    load_providers();
    ASSIGN_OR_RETURN(std::string bytes, read_file(path));

    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!p12) return fail(CertError::cert_file_read());

    // Key bags and certificate bags come from one reading of the safes: a safe that does not
    // open fails the key step first, so the certificate step never sees that failure.
    std::optional<SafeBags> safe_bags = SafeBags::open(*p12, password);
    if (!safe_bags) return fail(CertError::key());
    FirstKey first = first_private_key(*safe_bags, password);
    if (!first.key) return fail(CertError::password());
    ASSIGN_OR_RETURN(auto key, rsa_signing_key(*first.key));

    X509Ptr certificate;
    for (const PKCS12_SAFEBAG* bag : safe_bags->bags()) {
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
            certificate.reset(PKCS12_SAFEBAG_get1_cert(bag));
            if (!certificate) return fail(CertError::cert_file_read());
            break;
        }
    }
    if (!certificate) return fail(CertError::cert_file_read());

    std::optional<std::string> serial = serial_text_of(*certificate);
    std::optional<std::chrono::sys_seconds> not_after = not_after_of(*certificate);
    if (!serial || !not_after) return fail(CertError::cert_file_read());
    return Cert(Cert::PkeyPtr(key.release()), std::move(*serial), subject_text_of(*certificate), *not_after);
}

bool Cert::subject_matches(std::string_view personal_id) const {
    std::string needle = "CN=";
    needle += personal_id;
    return subject_text_.find(needle) != std::string::npos;
}

std::string Cert::sign(std::string_view text) const {
    // The key signed once in load(); a failure now can only be the library running out of memory.
    std::optional<std::string> signature = sha1_rsa_signature(*signing_key_, text);
    if (!signature) throw std::bad_alloc();
    return base64::encode(*signature);
}

}  // namespace sdk_core::gateway
