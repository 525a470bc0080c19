#include "core/redact.hpp"

#include <gtest/gtest.h>

namespace sdk_core {
namespace {

// The keys the gateway declares (gateway/secret_keys.hpp), as these tests need them.
constexpr std::string_view kLoginCodes[] = {"AthMFAAUTHN", "AthPWDAUTHN"};
constexpr std::string_view kLoginKeys[] = {"auin", "auth"};
constexpr std::string_view kFrameKeys[] = {"_sign"};
constexpr SecretKeys kKeys{
    .function_code_key = "_oprn",
    .login_function_codes = kLoginCodes,
    .login_keys = kLoginKeys,
    .frame_keys = kFrameKeys,
    .token_block = "XPSAUTHN",
    .token_key = "auth",
};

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
    {"signed order: its signature, the other signature keys kept",
     R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_json":1,"_sigf":"_json,comp","_sign":"c2ln/Q==","_sigs":"1","comp":"6460"})",
     R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_json":1,"_sigf":"_json,comp","_sign":"***","_sigs":"1","comp":"6460"})"},
    {"a signature in any frame, a login frame's 'auin' outside one kept",
     R"({"_requestID":"3"} {"auin":"x", "_sign" : "c2ln"})", R"({"_requestID":"3"} {"auin":"x", "_sign" : "***"})"},
    {"a cut-off password is masked to the end",
     R"({"_oprn":"AthPWDAUTHN"}{"auin":"pass)", R"({"_oprn":"AthPWDAUTHN"}{"auin":"***)"},
    // Keys and codes count as a JSON reader decodes them, whatever escapes spell them.
    {"token block and token key spelled with escapes",
     R"({"_requestID":"5","Z":0,"_code":0}{"XPS\u0041UTHN":{"au\u0074h":"eyJhbGc","ptid":"A1"}})",
     R"({"_requestID":"5","Z":0,"_code":0}{"XPS\u0041UTHN":{"au\u0074h":"***","ptid":"A1"}})"},
    {"login code and password key spelled with escapes",
     R"({"_oprn":"Ath\u0050WDAUTHN"}{"\u0061uin":"pw","auth":"c2ln","n":"\u4e2d"})",
     R"({"_oprn":"Ath\u0050WDAUTHN"}{"\u0061uin":"***","auth":"***","n":"\u4e2d"})"},
    {"signature key spelled with an escape",
     R"({"_oprn":"SetXBFTXOrd"}{"_si\u0067n":"c2ln","comp":"6460"})",
     R"({"_oprn":"SetXBFTXOrd"}{"_si\u0067n":"***","comp":"6460"})"},
    {"login code wholly escaped, no plain marker left",
     R"({"_oprn":"\u0041\u0074\u0068MF\u0041\u0041UTHN"}{"auin":"pw"})",
     R"({"_oprn":"\u0041\u0074\u0068MF\u0041\u0041UTHN"}{"auin":"***"})"},
};

TEST(RedactSecrets, MasksPasswordsAndTokensAndKeepsEverythingElse) {
    for (const auto& c : kMasked) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(may_hold_secret(c.frame, kKeys));
        EXPECT_EQ(redact_secrets(c.frame, kKeys), c.logged);
        EXPECT_EQ(redact_read_frame(c.frame, true, kKeys), c.logged);
    }
}

TEST(RedactSecrets, LeavesOtherFramesUnchanged) {
    constexpr std::string_view kUnchanged[] = {
        // No marker at all: the fast path.
        R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_sigf":"auin,comp","_sigs":"1","auin":"x","comp":"6460"})",
        // The signature key only nested, as a value, or over a value that is no text.
        R"({"_oprn":"SetXBFTXOrd"}{"inner":{"_sign":"x"},"k":"_sign","_sign":null})",
        // A login code only as a value elsewhere, not as the header's function code.
        R"({"_oprn":"SetXBFTXOrd","note":"AthPWDAUTHN"}{"auin":"x"})",
        // "auin" nested deeper than the body's own keys, and "auth" outside the block.
        R"({"_oprn":"AthPWDAUTHN"}{"inner":{"auin":"x"}})",
        R"({"_oprn":"Ath3rdAUTHN"}{"auth":"x","XPSAUTHN":{"ptid":"A1"}})",
        // The token block holds no text at "auth".
        R"({"_requestID":"5"}{"XPSAUTHN":{"auth":null}})",
        // Escapes that spell other keys, and an escape that does not decode.
        R"({"_oprn":"AthPWDAUTHN"}{"au\u0074o":"x","XPSAUTHN":{"auth\u0000":"y"}})",
        R"({"_oprn":"AthPWDAUTHN"}{"au\u00":"x"})",
        "",
    };
    for (auto frame : kUnchanged) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(redact_secrets(frame, kKeys), frame);
    }
    EXPECT_FALSE(may_hold_secret(kUnchanged[0], kKeys));
    // A frame whose values hold no secret is copied unless its text spells a marker plainly: a
    // repeated key hides a secret from the values.
    EXPECT_EQ(redact_read_frame(kUnchanged[0], false, kKeys), kUnchanged[0]);
    EXPECT_EQ(redact_read_frame(R"({"_sign":"c2ln","_sign":null})", false, kKeys), R"({"_sign":"***","_sign":null})");
}

// Bodies that log records write from their values: masked by the keys as read, so a body
// read from any spelling is masked alike; the value itself is left as it is.
TEST(MaskSecrets, MasksTheValuesAtTheSecretKeys) {
    struct BodyCase {
        std::string_view name, body;
        bool login;
        std::string_view logged;
    };
    constexpr BodyCase kCases[] = {
        {"token, any frame", R"({"XPS\u0041UTHN":{"au\u0074h":"T","ptid":"A1"}})", false,
         R"({"XPSAUTHN":{"auth":"***","ptid":"A1"}})"},
        {"password and signature of a login frame", R"({"auin":"pw","auth":"c2ln","ptid":"A1"})", true,
         R"({"auin":"***","auth":"***","ptid":"A1"})"},
        {"password outside a login frame", R"({"auin":"pw","auth":"c2ln"})", false, R"({"auin":"pw","auth":"c2ln"})"},
        {"order signature, any frame", R"({"_si\u0067n":"c2ln","_sigs":"1"})", false, R"({"_sign":"***","_sigs":"1"})"},
        {"secrets that are not texts", R"({"XPSAUTHN":{"auth":5},"auin":null,"_sign":1})", true,
         R"({"XPSAUTHN":{"auth":5},"_sign":1,"auin":null})"},
        {"nested deeper", R"({"a":{"XPSAUTHN":{"auth":"T"}},"b":{"auin":"pw"},"c":{"_sign":"s"}})", true,
         R"({"a":{"XPSAUTHN":{"auth":"T"}},"b":{"auin":"pw"},"c":{"_sign":"s"}})"},
        {"not an object", R"(["XPSAUTHN","auth"])", true, R"(["XPSAUTHN","auth"])"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const json body = json::parse(c.body);
        const json before = body;
        EXPECT_EQ(compact_log_text(body, c.login, kKeys), c.logged);
        EXPECT_EQ(holds_secret(body, c.login, kKeys), c.logged != body.dump());
        EXPECT_EQ(body, before);
    }
}

TEST(MaskSecrets, LoginFramesAreToldByTheirFunctionCode) {
    EXPECT_TRUE(is_login_frame(json::parse(R"({"_oprn":"AthMFAAUTHN"})"), json::object(), kKeys));
    EXPECT_TRUE(is_login_frame(json::object(), json::parse(R"({"_oprn":"AthPWDAUTHN"})"), kKeys));
    EXPECT_FALSE(is_login_frame(json::parse(R"({"_oprn":"Ath3rdAUTHN"})"), json::parse(R"({"_oprn":5})"), kKeys));
    EXPECT_FALSE(is_login_frame(json::parse(R"(["_oprn","AthMFAAUTHN"])"), json(), kKeys));

    const std::string header = R"({"_oprn":"AthPWDAUTHN","_requestID":"0"})";
    const json params = json::parse(R"({"auin":"pw","ptid":"A1"})");
    const std::string frame = header + params.dump();
    EXPECT_EQ(outgoing_frame_log_text(frame, header.size(), params, "AthPWDAUTHN", kKeys),
              header + R"({"auin":"***","ptid":"A1"})");
    EXPECT_EQ(outgoing_frame_log_text(frame, header.size(), params, "SetXBFTXOrd", kKeys), frame);

    // A signed call: the frame as sent, its signature masked.
    const std::string order_header = R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"4"})";
    const json order = json::parse(R"({"_sigf":"comp","_sign":"c2ln","_sigs":"1","comp":"6460"})");
    EXPECT_EQ(outgoing_frame_log_text(order_header + order.dump(), order_header.size(), order, "SetXBFTXOrd", kKeys),
              order_header + R"({"_sigf":"comp","_sign":"***","_sigs":"1","comp":"6460"})");
}

}  // namespace
}  // namespace sdk_core
