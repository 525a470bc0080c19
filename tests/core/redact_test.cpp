#include "core/redact.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

struct Case {
    std::string_view name, frame, logged;
};

constexpr Case kMasked[] = {
    {"certificate login, first step: the password",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"pa\"ss\\w0rd","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"***","auno":0,"clerk":"32800","domn":0,"mode":0,"ptid":"A123456789"})"},
    {"DMA login: the password",
     R"({"_oprn":"AthPWDAUTHN","_requestID":"7"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auin":"密碼","auno":0,"clerk":"32801","ptid":"A123456789"})",
     R"({"_oprn":"AthPWDAUTHN","_requestID":"7"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auin":"***","auno":0,"clerk":"32801","ptid":"A123456789"})"},
    {"certificate login, second step: its signature stays, its signed text is masked as any login 'auin'",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"1"}{"_json":1,"auca":100,"ause":"5A3C","auin":"A123456789","auth":"c2ln","ptid":"A123456789"})",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"1"}{"_json":1,"auca":100,"ause":"5A3C","auin":"***","auth":"***","ptid":"A123456789"})"},
    {"token reply: the token, wherever the block sits, spacing kept",
     "{\"Z\":0,\"_code\":0,\"_oprn\":\"Ath3rdAUTHN\",\"_requestID\":\"5\"}\n"
     "{ \"TAStatus\" : {\"code\":0}, \"XPSAUTHN\" : { \"ptid\" : \"A1\", \"auth\" : \"eyJhbGc\" } }",
     "{\"Z\":0,\"_code\":0,\"_oprn\":\"Ath3rdAUTHN\",\"_requestID\":\"5\"}\n"
     "{ \"TAStatus\" : {\"code\":0}, \"XPSAUTHN\" : { \"ptid\" : \"A1\", \"auth\" : \"***\" } }"},
    {"a key-like text inside a value is not a key",
     R"({"_oprn":"AthPWDAUTHN"}{"a":"x\",\"auin\":\"y","list":["auin","z"],"auin":"pw"})",
     R"({"_oprn":"AthPWDAUTHN"}{"a":"x\",\"auin\":\"y","list":["auin","z"],"auin":"***"})"},
    {"a cut-off password is masked to the end",
     R"({"_oprn":"AthPWDAUTHN"}{"auin":"pass)", R"({"_oprn":"AthPWDAUTHN"}{"auin":"***)"},
};

TEST(RedactSecrets, MasksPasswordsAndTokensAndKeepsEverythingElse) {
    for (const auto& c : kMasked) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(may_hold_secret(c.frame));
        EXPECT_EQ(redact_secrets(c.frame), c.logged);
    }
}

TEST(RedactSecrets, LeavesOtherFramesUnchanged) {
    constexpr std::string_view kUnchanged[] = {
        // No marker at all: the fast path.
        R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_sign":"c2ln","auin":"x","comp":"6460"})",
        // A login code only as a value elsewhere, not as the header's function code.
        R"({"_oprn":"SetXBFTXOrd","note":"AthPWDAUTHN"}{"auin":"x"})",
        // "auin" nested deeper than the body's own keys, and "auth" outside the block.
        R"({"_oprn":"AthPWDAUTHN"}{"inner":{"auin":"x"}})",
        R"({"_oprn":"Ath3rdAUTHN"}{"auth":"x","XPSAUTHN":{"ptid":"A1"}})",
        // The token block holds no text at "auth".
        R"({"_requestID":"5"}{"XPSAUTHN":{"auth":null}})",
        "",
    };
    for (auto frame : kUnchanged) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(redact_secrets(frame), frame);
    }
    EXPECT_FALSE(may_hold_secret(kUnchanged[0]));
}

}  // namespace
}  // namespace sdk_core
