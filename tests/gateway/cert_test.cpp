#include "gateway/cert.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/base64.hpp"
#include "gateway/cert_files.hpp"

namespace sdk_core::gateway {
namespace {

using records::CertError;
using test_support::cert_files;
using test_support::kCertPassword;

Cert load_ok(const char* name) {
    auto cert = Cert::load(cert_files().path(name), kCertPassword);
    if (!cert) ADD_FAILURE() << name << ": " << records::debug_text(cert.error());
    return std::move(*cert);
}

class CertTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cert_files().ok) << cert_files().failed_command; }
};

TEST_F(CertTest, OpensModernAndLegacyEncryption) {
    for (const char* name : {"modern.p12", "legacy.p12", "clear_certs.p12"}) {
        SCOPED_TRACE(name);
        auto cert = Cert::load(cert_files().path(name), kCertPassword);
        ASSERT_TRUE(cert) << records::debug_text(cert.error());
        EXPECT_EQ(cert->serial_text(), "1");
        EXPECT_EQ(cert->subject_text(), "CN=A123,OU=B987,O=Zelvo Test,C=TW");
    }
}

TEST_F(CertTest, EachFailureOfTheLoadHasItsOwnError) {
    struct Case {
        const char* name;
        std::string path;
        std::string password;
        CertError expected;
    };
    const Case cases[] = {
        {"missing file", cert_files().path("absent.p12"), kCertPassword,
         CertError::cert_file_open_fail(std::string(std::strerror(ENOENT)) + " (os error 2)")},
        {"a directory cannot be read", cert_files().dir.string(), kCertPassword, CertError::cert_file_read()},
        {"not PKCS#12", cert_files().key_pem(), kCertPassword, CertError::cert_file_read()},
        {"wrong password, encrypted certificates", cert_files().path("modern.p12"), "wrong", CertError::key()},
        {"wrong password, legacy", cert_files().path("legacy.p12"), "wrong", CertError::key()},
        {"wrong password, only the key shrouded", cert_files().path("clear_certs.p12"), "wrong",
         CertError::password()},
        {"certificates but no key", cert_files().path("no_key.p12"), kCertPassword, CertError::password()},
        {"elliptic-curve key", cert_files().path("ec.p12"), kCertPassword, CertError::private_key_generate()},
        {"key but no certificate", cert_files().path("no_cert.p12"), kCertPassword, CertError::cert_file_read()},
        {"serial of 9 significant octets", cert_files().path("serial_9_octets.p12"), kCertPassword,
         CertError::cert_file_read()},
        {"NUL inside the path", std::string("modern\0.p12", 11), kCertPassword,
         CertError::cert_file_open_fail("file name contained an unexpected NUL byte")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cert = Cert::load(c.path, c.password);
        ASSERT_FALSE(cert);
        EXPECT_EQ(cert.error(), c.expected) << records::debug_text(cert.error());
    }
}

TEST_F(CertTest, MissingFileTextEndsWithTheOsErrorCode) {
    auto cert = Cert::load(cert_files().path("absent.p12"), kCertPassword);
    ASSERT_FALSE(cert);
    EXPECT_EQ(records::display_text(cert.error()),
              "The cert file location my be wrong No such file or directory (os error 2)");
}

TEST_F(CertTest, SerialTextReadsUpToEightOctetsUnsigned) {
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"modern.p12", "1"},                                 // 01
        {"serial_max_i64.p12", "9223372036854775807"},       // 7F FF FF FF FF FF FF FF
        {"serial_7ff.p12", "72057594037927935"},             // 00 FF FF FF FF FF FF FF
        {"serial_max_u64.p12", "18446744073709551615"},      // 00 FF FF FF FF FF FF FF FF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(load_ok(c.file).serial_text(), c.text);
    }
}

TEST_F(CertTest, SubjectMatchesCommonNameContainingTheId) {
    Cert cert = load_ok("modern.p12");
    EXPECT_TRUE(cert.subject_matches("A123"));
    EXPECT_TRUE(cert.subject_matches("A1"));  // a prefix of the common name
    EXPECT_FALSE(cert.subject_matches("B987"));  // the organisational unit
    EXPECT_FALSE(cert.subject_matches("a123"));
    EXPECT_FALSE(cert.subject_matches("A1234"));

    Cert ou_only = load_ok("ou_only.p12");
    EXPECT_EQ(ou_only.subject_text(), "CN=Z999,OU=A123");
    EXPECT_FALSE(ou_only.subject_matches("A123"));
}

TEST_F(CertTest, SignsWithRsaSha1LikeTheOpensslCommandLine) {
    Cert cert = load_ok("modern.p12");
    const std::string text = "1,5460,9809789,A123,中文";
    std::string signature = cert.sign(text);
    EXPECT_EQ(signature.size(), 344u);
    EXPECT_EQ(signature.back(), '=');
    EXPECT_EQ(cert.sign(text), signature);  // deterministic

    std::ofstream(cert_files().path("to_sign.txt"), std::ios::binary) << text;
    std::string expected = test_support::shell_output(
        cert_files(), "openssl dgst -sha1 -sign user.key to_sign.txt | openssl base64 -A");
    EXPECT_EQ(signature, expected);

    // The signature of the empty text is a full signature too.
    EXPECT_EQ(base64::decode(cert.sign("")).value_or("").size(), 256u);
    EXPECT_NE(cert.sign(""), signature);
}

TEST_F(CertTest, NotAfterIsTheCertificateEndInUtc) {
    Cert cert = load_ok("modern.p12");
    // "notAfter=2126-11-18 14:02:03Z"
    std::string line = test_support::shell_output(cert_files(), "openssl x509 -in user.crt -noout -enddate -dateopt iso_8601");
    ASSERT_GE(line.size(), 29u) << line;
    std::string expected = line.substr(9, 19);
    auto seconds = cert.not_after();
    auto day = std::chrono::floor<std::chrono::days>(seconds);
    std::chrono::hh_mm_ss time{seconds - day};
    std::chrono::year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    EXPECT_EQ(text, expected);
    EXPECT_GT(date.year(), std::chrono::year{2100});  // GeneralizedTime, past the UTCTime range
}

}  // namespace
}  // namespace sdk_core::gateway
