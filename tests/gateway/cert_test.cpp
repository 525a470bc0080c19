/*
 * Tests Cert::load on the PKCS#12 files of the simulator's test PKI. It checks the serial text and
 * end of validity of each accepted file, one distinct CertError for each kind of failure, the
 * subject check against an ID, and RSA-SHA1 signatures that OpenSSL verifies with the matching
 * certificate. One test builds its own file with the openssl tool in a temporary directory.
 */
#include "gateway/cert.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base64.hpp"
#include "gateway/sim_pki.hpp"
#include "support/shell_quote.hpp"

namespace sdk_core::gateway {
namespace {

namespace fs = std::filesystem;
using records::CertError;
using test_support::sim_pki;

class CertTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test reads files that were never made.
    void SetUp() override { ASSERT_TRUE(sim_pki().ok) << "the simulator's test PKI was not generated"; }

    // ASSERT macros work only in functions that return void, so a failed load is recorded with
    // ADD_FAILURE and the process is aborted, because there is no Cert to return.
    static Cert load_user(const std::string& name) {
        auto cert = Cert::load(sim_pki().file(name), sim_pki().password(name));
        if (!cert) {
            ADD_FAILURE() << name << ": " << records::debug_text(cert.error());
            std::abort();
        }
        return std::move(*cert);
    }
};

// Turns a UTC time stamp into seconds since the epoch: the sample is the days up to 2036-12-09
// plus 14 h 28 min 58 s. The count of six flags text that does not match the pattern.
std::chrono::sys_seconds parse_utc(const std::string& text) {  // "2036-12-09T14:28:58Z"
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s), 6) << text;
    using namespace std::chrono;
    return sys_days{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}} + hours{h} +
           minutes{mi} + seconds{s};
}

// Every file the loader must accept: its serial text and end of validity are the manifest's.
// Leading zero octets of a serial do not count towards its 8 octets, so the nine octets
// 00 80 00 00 00 00 00 00 01 read as 9223372036854775809.
TEST_F(CertTest, LoadsModernAndLegacyFilesWithTheirSerialsAndEndOfValidity) {
    for (const char* name : {"user", "user_legacy", "user_serial_leading_zero", "user_legacy_leading_zero",
                             "user_serial_nine_octets", "user_other_id", "user_id_in_ou", "expired"}) {
        SCOPED_TRACE(name);
        auto cert = Cert::load(sim_pki().file(name), sim_pki().password(name));
        ASSERT_TRUE(cert) << records::debug_text(cert.error());
        EXPECT_EQ(cert->serial_text(), sim_pki().user(name).at("serial").get<std::string>());
        EXPECT_EQ(cert->not_after(), parse_utc(sim_pki().user(name).at("not_after").get<std::string>()));
    }
    EXPECT_EQ(load_user("user").serial_text(), "1");
    EXPECT_EQ(load_user("user_legacy").serial_text(), "9223372036854775807");        // 7F FF FF FF FF FF FF FF
    EXPECT_EQ(load_user("user_serial_leading_zero").serial_text(), "72057594037927935");  // 00 FF FF FF FF FF FF FF
    // 2^63 + 1 is above the signed 64-bit maximum, so this serial text can only be unsigned.
    EXPECT_EQ(load_user("user_serial_nine_octets").serial_text(), "9223372036854775809");
}

TEST_F(CertTest, EachFailureOfTheLoadHasItsOwnError) {
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        CertError expected;
    };
    // The NUL case appends std::string(1, '\0') because a "\0" literal would add nothing. The
    // missing-file text is the OS message for ENOENT followed by its code 2. A file with
    // certificates but no key expects CertError::password, and a wrong password expects
    // CertError::key.
    const Case cases[] = {
        {"missing file", (sim_pki().dir / "absent.p12").string(), "pw",
         CertError::cert_file_open_fail(std::string(std::strerror(ENOENT)) + " (os error 2)")},
        {"NUL inside the path", sim_pki().file("user") + std::string(1, '\0'), "pw",
         CertError::cert_file_open_fail("file name contained an unexpected NUL byte")},
        {"a directory cannot be read", sim_pki().dir.string(), "pw", CertError::cert_file_read()},
        {"not PKCS#12", sim_pki().file("not_pkcs12"), sim_pki().password("user"), CertError::cert_file_read()},
        {"wrong password", sim_pki().file("wrong_password"), sim_pki().password("wrong_password"), CertError::key()},
        {"wrong password, legacy", sim_pki().file("user_legacy"), "wrong", CertError::key()},
        {"certificates but no key", sim_pki().file("certs_only"), sim_pki().password("certs_only"),
         CertError::password()},
        {"elliptic-curve key", sim_pki().file("ec_key"), sim_pki().password("ec_key"),
         CertError::private_key_generate()},
        {"key but no certificate", sim_pki().file("key_only"), sim_pki().password("key_only"),
         CertError::cert_file_read()},
        // Found by fuzzing: a legacy file whose RSA prime q is damaged decodes but cannot sign.
        {"RSA key that cannot sign", std::string(SDK_SOURCE_DIR) + "/tests/gateway/fixtures/rsa_key_damaged_q.p12",
         "fuzz-password", CertError::private_key_generate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cert = Cert::load(c.path, c.password);
        // ASSERT_FALSE ends the test at the first case that loads, so cert.error() is read only
        // after a failure.
        ASSERT_FALSE(cert);
        EXPECT_EQ(cert.error(), c.expected) << records::debug_text(cert.error());
    }
}

TEST_F(CertTest, MissingFileTextEndsWithTheOsErrorCode) {
    auto cert = Cert::load((sim_pki().dir / "absent.p12").string(), "pw");
    ASSERT_FALSE(cert);
    EXPECT_EQ(records::display_text(cert.error()),
              "The cert file location my be wrong No such file or directory (os error 2)");
}

// A serial of 9 octets after its leading zeros has no 64-bit text: the load refuses the file so
// that signing never meets it. The file is made from the user's key with the openssl tool.
TEST_F(CertTest, RefusesASerialOfMoreThanEightSignificantOctets) {
    std::string pattern = (fs::temp_directory_path() / "sdk-cert-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so afterwards the pattern buffer names the new
    // directory; nullptr means no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    ::setenv("SDK_TEST_P12_PASS", sim_pki().password("user").c_str(), 1);
    // The password goes through an environment variable instead of the command line, and the key
    // is exported unencrypted for openssl req. The three commands are chained with && so that
    // "made" is echoed only when all of them succeed.
    std::string made = test_support::shell_output(
        dir, "openssl pkcs12 -in " + sdk_test::shell_quote(sim_pki().file("user")) +
                 " -nocerts -nodes -passin env:SDK_TEST_P12_PASS -out user.key && "
                 "openssl req -x509 -new -key user.key -subj /CN=A123456789 -set_serial 0x010000000000000000 "
                 "-days 30 -out nine.crt && "
                 "openssl pkcs12 -export -inkey user.key -in nine.crt -passout pass:pw -out nine.p12 && echo made");
    ASSERT_EQ(made, "made\n");
    auto cert = Cert::load((dir / "nine.p12").string(), "pw");
    ASSERT_FALSE(cert);
    EXPECT_EQ(cert.error(), CertError::cert_file_read());
    fs::remove_all(dir);
}

TEST_F(CertTest, SubjectMatchesWhenTheCommonNameContainsTheId) {
    Cert user = load_user("user");
    EXPECT_EQ(user.subject_text(), "CN=A123456789,O=Gateway Simulator Test PKI,C=TW");
    EXPECT_TRUE(user.subject_matches("A123456789"));
    // subject_matches accepts a prefix of the common name and compares letter case, as the
    // lower-case ID shows.
    EXPECT_TRUE(user.subject_matches("A1"));  // a prefix of the common name
    EXPECT_FALSE(user.subject_matches("a123456789"));
    EXPECT_FALSE(user.subject_matches("B987654321"));
    // The ID stands only in the organisational unit.
    EXPECT_FALSE(load_user("user_id_in_ou").subject_matches("A123456789"));
}

// Reads the PEM certificate, base64-decodes the signature and checks it as an RSA signature over
// the SHA-1 digest of text, using the certificate's public key. Any step that fails gives false; a
// signature that is not base64 decodes to empty and does not verify. The unique_ptr deleters free
// the file, certificate and context on every return.
bool verifies(const std::string& cert_pem, std::string_view text, const std::string& signature) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(cert_pem.c_str(), "r"), &std::fclose);
    if (!file) return false;
    std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert) return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string raw = base64::decode(signature).value_or("");
    return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, X509_get0_pubkey(cert.get())) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                            reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

TEST_F(CertTest, SignsWithRsaSha1VerifiableWithTheCertificate) {
    for (const char* name : {"user", "user_legacy"}) {
        SCOPED_TRACE(name);
        Cert cert = load_user(name);
        const std::string text = "1,5460,9809789,A123456789,中文";
        std::string signature = cert.sign(text);
        // Base64 of 256 octets is 86 groups of four, 344 characters; 256 = 85·3 + 1 leaves one
        // octet in the last group, so the text ends with two '='.
        EXPECT_EQ(signature.size(), 344u);  // 2048-bit key: 256 octets
        EXPECT_EQ(signature.back(), '=');
        EXPECT_EQ(cert.sign(text), signature);  // deterministic
        EXPECT_TRUE(verifies(sim_pki().cert_pem(name), text, signature));
        // One extra space in the text must break the signature.
        EXPECT_FALSE(verifies(sim_pki().cert_pem(name), text + " ", signature));
        EXPECT_TRUE(verifies(sim_pki().cert_pem(name), "", cert.sign("")));
    }
}

}  // namespace
}  // namespace sdk_core::gateway
