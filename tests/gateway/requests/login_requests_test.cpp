/*
 * Checks the four login bodies: the exact compact parameter objects they write, the client tag
 * they carry, and their text forms, which must hide the password and the login signature. The
 * expected objects show integer codes such as "auca":0 or 100 and "domn":0 written as numbers,
 * with identifiers written as strings.
 */
#include "gateway/requests/login_requests.hpp"

#include <gtest/gtest.h>

#include <string>

#include "records/text_form.hpp"

namespace sdk_core::gateway {
namespace {

// Holds a quote and a comma, so the expected texts show JSON escaping and that the comma stays
// inside a single value.
constexpr std::string_view kPassword = "s3cr\"t,pw";
constexpr std::string_view kSignature = "c2lnbmF0dXJl";

template <class Body>
std::string written(const Body& body) {
    json::object_t params;
    EXPECT_TRUE(serialize_request(body, params));
    return json(params).dump();
}

TEST(LoginBodies, ClientTagJoinsTheFixedWordsAndTheVersion) {
    EXPECT_EQ(client_tag("1.0.2"), "Norla_Py_API,1.0.2");
    // The tag is the fixed words, a comma, then the version: 12 characters + 1 + 5 = 18.
    EXPECT_EQ(client_tag("1.0.2").size(), 18u);
}

TEST(LoginBodies, WriteExactlyTheirKeysWithIntegerCodes) {
    EXPECT_EQ(written(AuthenticatePhase1::make("A123456789", std::string(kPassword), "1.0.2")),
              R"({"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"s3cr\"t,pw","auno":0,"clerk":"32800",)"
              R"("domn":0,"mode":0,"ptid":"A123456789"})");
    // A serial far too large for 32 bits still goes out as a string in "ause".
    EXPECT_EQ(written(AuthenticatePhase2::make("A123456789", std::string(kSignature), "72057594037927935")),
              R"({"_json":1,"auca":100,"auin":"A123456789","auno":0,"ause":"72057594037927935",)"
              R"("auth":"c2lnbmF0dXJl","clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})");
    EXPECT_EQ(written(DMAAuthenticate::make("A123456789", std::string(kPassword), "1.0.2")),
              R"({"_clid":"Norla_Py_API,1.0.2","_json":1,"auin":"s3cr\"t,pw","auno":0,"clerk":"32801",)"
              R"("ptid":"A123456789"})");
    EXPECT_EQ(written(AuthEncrypt::make()), R"({"_json":1,"auau":"NORLA"})");
}

// The method call writes these text forms into its log records: the password and the login
// signature must not appear in them.
TEST(LoginBodies, TextFormsMaskThePasswordAndTheSignature) {
    const std::string phase1 =
        records::to_single_line(AuthenticatePhase1::make("A123456789", std::string(kPassword), "1.0.2"));
    EXPECT_EQ(phase1,
              R"(AuthenticatePhase1 { domn: 0, mode: 0, auca: 0, personal_id: "A123456789", auno: 0, )"
              R"(password: "***", version: "Norla_Py_API,1.0.2", clerk: "32800", is_json: 1 })");
    const std::string phase2 =
        records::to_single_line(AuthenticatePhase2::make("A123456789", std::string(kSignature), "1"));
    EXPECT_EQ(phase2,
              R"(AuthenticatePhase2 { domn: 0, mode: 0, auca: 100, personal_id: "A123456789", auno: 0, )"
              R"(plaintext: "A123456789", signature: "***", clerk: "32800", serial: "1", is_json: 1 })");
    // The multiline form is checked too, because each text form has to do its own masking.
    const std::string dma = records::to_multiline(DMAAuthenticate::make("A123456789", std::string(kPassword), "1.0.2"));
    EXPECT_EQ(dma.find("s3cr"), std::string::npos) << dma;
    EXPECT_NE(dma.find("auin: \"***\""), std::string::npos) << dma;
    // Searching for a fragment of the password, not the whole password, would also catch a value
    // that was only partly masked.
    EXPECT_EQ(phase1.find("s3cr"), std::string::npos);
    EXPECT_EQ(phase2.find(kSignature), std::string::npos);
    EXPECT_EQ(records::to_single_line(AuthEncrypt::make()), R"(AuthEncrypt { code: "NORLA", is_json: 1 })");
}

}  // namespace
}  // namespace sdk_core::gateway
