#include "core/redact.hpp"

#include <gtest/gtest.h>

#include "core/json_syntax.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace sdk_core {
namespace {

// The keys the gateway declares (gateway/secret_keys.hpp), as these tests need them.
constexpr std::string_view kKeyTexts[] = {"auin", "auth", "_sign"};
constexpr SecretKeys kKeys{.keys = kKeyTexts};

struct Case {
    std::string_view name, frame, logged;
};

constexpr Case kMasked[] = {
    {"certificate login, first step: the password, escapes inside it",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"pa\"ss\\w0rd","auno":0,"clerk":"32800","ptid":"A123456789"})",
     R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_clid":"Norla_Py_API,1.0.2","_json":1,"auca":0,"auin":"***","auno":0,"clerk":"32800","ptid":"A123456789"})"},
    {"login reply whose header names no function code",
     R"({"_requestID":"1","Z":0,"_code":0}{"auin":"密碼","auth":"c2ln","ptid":"A1"})",
     R"({"_requestID":"1","Z":0,"_code":0}{"auin":"***","auth":"***","ptid":"A1"})"},
    {"token reply: the token inside its block, spacing kept",
     "{\"Z\":0,\"_code\":0,\"_oprn\":\"Ath3rdAUTHN\",\"_requestID\":\"5\"}\n"
     "{ \"TAStatus\" : {\"code\":0}, \"XPSAUTHN\" : { \"ptid\" : \"A1\", \"auth\" : \"eyJhbGc\" } }",
     "{\"Z\":0,\"_code\":0,\"_oprn\":\"Ath3rdAUTHN\",\"_requestID\":\"5\"}\n"
     "{ \"TAStatus\" : {\"code\":0}, \"XPSAUTHN\" : { \"ptid\" : \"A1\", \"auth\" : \"***\" } }"},
    {"signed order: its signature, the other signature keys kept",
     R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_json":1,"_sigf":"_json,comp","_sign":"c2ln/Q==","_sigs":"1","comp":"6460"})",
     R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_json":1,"_sigf":"_json,comp","_sign":"***","_sigs":"1","comp":"6460"})"},
    {"objects nested in objects",
     R"({"_requestID":"3"}{"echo":{"_sign":"s","inner":{"auin":"pw","n":1}},"_sign":"t"})",
     R"({"_requestID":"3"}{"echo":{"_sign":"***","inner":{"auin":"***","n":1}},"_sign":"***"})"},
    {"objects inside arrays, after other members and elements",
     R"({}{"rows":[1,"auin",{"a":[],"auin":"a"},[{"x":{},"auth":"b"}]],"k":"v"})",
     R"({}{"rows":[1,"auin",{"a":[],"auin":"***"},[{"x":{},"auth":"***"}]],"k":"v"})"},
    {"under a secret key, every string of an object or array, its keys kept",
     R"({}{"auin":{"auth":"t","n":"x","k":1},"auth":["a",[{"_sign":"s","m":{"q":"b"}}],null],"_sign":null,"n":"y"})",
     R"({}{"auin":{"auth":"***","n":"***","k":1},"auth":["***",[{"_sign":"***","m":{"q":"***"}}],null],"_sign":null,"n":"y"})"},
    {"a repeated key: every occurrence",
     R"({"_sign":"a","x":1,"_sign":"b"}{"auin":"c","auin":"d"})",
     R"({"_sign":"***","x":1,"_sign":"***"}{"auin":"***","auin":"***"})"},
    {"a key-like text inside a value is not a key",
     R"({}{"a":"x\",\"auin\":\"y","list":["auin","z"],"auin":"pw"})",
     R"({}{"a":"x\",\"auin\":\"y","list":["auin","z"],"auin":"***"})"},
    {"a lone surrogate escape reads as the frame reader reads it", R"({}{"n":"\ud800","auth":"S"})",
     R"({}{"n":"\ud800","auth":"***"})"},
    // Keys count as a JSON reader decodes them, whatever escapes spell them.
    {"keys spelled with escapes",
     R"({"_requestID":"5"}{"XPSAUTHN":{"au\u0074h":"T","ptid":"A1"},"_si\u0067n":"S","n":"\u4e2d"})",
     R"({"_requestID":"5"}{"XPSAUTHN":{"au\u0074h":"***","ptid":"A1"},"_si\u0067n":"***","n":"\u4e2d"})"},
    {"a key wholly escaped, no plain spelling left", R"({}{"\u0061\u0075\u0069\u006E":"pw"})",
     R"({}{"\u0061\u0075\u0069\u006E":"***"})"},
};

TEST(RedactSecrets, MasksEveryStringUnderASecretKeyAndKeepsEverythingElse) {
    for (const auto& c : kMasked) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(may_hold_secret(c.frame, kKeys));
        EXPECT_EQ(redact_secrets(c.frame, kKeys), c.logged);
    }
}

// Frames that do not parse, some a byte or two off JSON: there is no structure to trust, so
// everything from the first secret key they name, in any quoting or none, is masked.
constexpr Case kMalformed[] = {
    {"a value missing, the secret after a comma", R"({"auin":,"S"})", R"({"***)"},
    {"a closer after the key", R"({"auth"}:"S"})", R"({"***)"},
    {"a stray closer inside the secret array", R"({"_sign":["x"]],"S"]})", R"({"***)"},
    {"single quotes", R"({'auth':'S'})", R"({'***)"},
    {"a key without quotes", R"({auth:"S"})", R"({***)"},
    {"a header that reads, a body cut off in the password", R"({"_oprn":"AthPWDAUTHN"}{"auin":"pass)",
     R"({"_oprn":"AthPWDAUTHN"}{"***)"},
    {"a trailing comma after the secret", R"({"_requestID":"1"}{"n":"x","auth":"S",})", R"({"_requestID":"1"}{"n":"x","***)"},
    {"text around JSON", R"(<{"n":"x","auth" : "t1"} x)", R"(<{"n":"x","***)"},
    {"a key spelled with an escape", R"({"n":1,"au\u0069n":"S",})", R"({"n":1,"***)"},
    {"a key wholly escaped", R"({"n" 1,"\u0061\u0075\u0069\u006E":"S"})", R"({"n" 1,"***)"},
    {"a key inside a longer word", R"({"note":"the author" "S"})", R"({"note":"the ***)"},
    {"an escape that does not decode", R"({"n":"x","au\u00":"z"})", R"({"n":"x","***)"},
};

// Frames the frame reader reads are masked by their structure, at its limits too: nested as
// deeply as a frame may be, and holding a number that rounds to the largest finite value.
TEST(RedactSecrets, FramesAtTheReadersLimitsKeepTheirStructure) {
    const std::string deepest = std::string(kMaxJsonNesting - 1, '[') + std::string(kMaxJsonNesting - 1, ']');
    const std::string frames[] = {
        R"({"_requestID":"1"}{"auth":"S","rows":)" + deepest + "}",
        R"({"_requestID":"1"}{"auth":"S","rows":[1.7976931348623158e308]})",
    };
    for (const std::string& frame : frames) {
        std::string logged = frame;
        logged.replace(logged.find("\"S\""), 3, "\"***\"");
        EXPECT_EQ(redact_secrets(frame, kKeys), logged);
    }
}

TEST(RedactSecrets, MasksFramesThatDoNotParseFromTheirFirstSecretKey) {
    for (const auto& c : kMalformed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_secrets(c.frame, kKeys), c.logged);
    }
}

// Whether nlohmann reads the text as JSON values back to back.
bool reads_as_json_values(const std::string& text) {
    std::istringstream in(text);
    try {
        do {
            json value;
            in >> value;
            in >> std::ws;
        } while (!in.eof());
    } catch (const json::exception&) {
        return false;
    }
    return true;
}

// Every change of one byte (another byte put in its place, or the byte taken out) to frames
// that carry secrets, outside the names of their secret keys (a key changed is no secret key):
// where the frame no longer reads, no three characters of a secret in a row reach the log.
TEST(RedactSecrets, NoChangeOfOneByteLetsAPieceOfASecretThrough) {
    constexpr std::string_view kSecret = "Qz7Wx9Kv";
    const std::string frames[] = {
        R"({"_oprn":"AthMFAAUTHN","_requestID":"0"}{"_json":1,"auin":"Qz7Wx9Kv","ptid":"A1"})",
        R"({"_requestID":"5"}{"XPSAUTHN":{"ptid":"A1","auth":"Qz7Wx9Kv"},"n":["x",{"_sign":["Qz7Wx9Kv"]}]})",
        R"({"_requestID":"9"}{"a\u0075th":"Qz7Wx9Kv","k":1})",
    };
    constexpr std::string_view kBytes = "\"'{}[],: \\xu";
    std::size_t unreadable = 0;
    const auto in_a_secret_key = [](const std::string& frame, std::size_t at) {
        for (const std::string_view key : {"auin", "auth", "_sign", "a\\u0075th"}) {
            const std::size_t found = frame.find(std::string("\"") + std::string(key) + "\":");
            if (found != std::string::npos && at > found && at <= found + key.size()) return true;
        }
        return false;
    };
    for (const std::string& frame : frames) {
        for (std::size_t at = 0; at < frame.size(); ++at) {
            if (in_a_secret_key(frame, at)) continue;
            std::vector<std::string> changed{frame.substr(0, at) + frame.substr(at + 1)};
            for (const char c : kBytes) changed.push_back(frame.substr(0, at) + c + frame.substr(at + 1));
            for (const std::string& text : changed) {
                if (reads_as_json_values(text)) continue;
                ++unreadable;
                const std::string logged = redact_secrets(text, kKeys);
                for (std::size_t piece = 0; piece + 3 <= kSecret.size(); ++piece) {
                    ASSERT_EQ(logged.find(kSecret.substr(piece, 3)), std::string::npos) << text << " -> " << logged;
                }
            }
        }
    }
    EXPECT_GT(unreadable, 1000U);
}

TEST(RedactSecrets, LeavesOtherFramesUnchanged) {
    constexpr std::string_view kUnchanged[] = {
        // No secret key at all, no escape: copied without a scan.
        R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"9"}{"_sigf":"comp","_sigs":"1","comp":"6460"})",
        // Secret keys only as values.
        R"({"_requestID":"1"}{"note":"_sign","a":"\"auin\":\"x\"","list":["auth"]})",
        R"(["auin","pw"])",
        // Secret keys over values that are no text.
        R"({}{"_sign":null,"auin":5,"auth":true,"x":{"auin":[]}})",
        // Escapes that spell other keys.
        R"({}{"au\u0074o":"x","XPSAUTHN":{"auth\u0000":"y"}})",
        "",
    };
    for (auto frame : kUnchanged) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(redact_secrets(frame, kKeys), frame);
    }
    EXPECT_FALSE(may_hold_secret(kUnchanged[0], kKeys));
}

// A key holding a character that a short escape spells ("\/" for "/") makes every escape count
// in the cheap test, not only "\u".
TEST(RedactSecrets, ShortEscapesCountWhenAKeyNeedsThem) {
    static constexpr std::string_view kSlashKey[] = {"a/b"};
    constexpr SecretKeys keys{.keys = kSlashKey};
    EXPECT_FALSE(may_hold_secret(R"({"a\/c":"x"})", kKeys));
    EXPECT_TRUE(may_hold_secret(R"({"a\/c":"x"})", keys));
    EXPECT_EQ(redact_secrets(R"({"a\/b":"x","a/b":"y"})", keys), R"({"a\/b":"***","a/b":"***"})");
}

// A frame nested too deeply to read is still logged, from its first secret key on masked: no
// depth exhausts the stack.
TEST(RedactSecrets, MasksAtAnyDepthOfText) {
    constexpr std::size_t kDepth = 100'000;
    std::string frame;
    for (std::size_t i = 0; i < kDepth; ++i) frame += R"({"a":[)";
    const std::string logged = frame + R"({"***)";
    frame += R"({"auin":"pw"})";
    for (std::size_t i = 0; i < kDepth; ++i) frame += "]}";
    EXPECT_EQ(redact_secrets(frame, kKeys), logged);
}

// Bodies that log records write from their values: masked by the keys as read, so a body read
// from any spelling is masked alike, and written as the text path masks the body's compact text;
// the value itself is left as it is.
TEST(MaskSecrets, MasksTheValuesAsTheTextIsMasked) {
    struct BodyCase {
        std::string_view name, body, logged;
    };
    constexpr BodyCase kCases[] = {
        {"token inside its block, keys escaped", R"({"XPS\u0041UTHN":{"au\u0074h":"T","ptid":"A1"}})",
         R"({"XPSAUTHN":{"auth":"***","ptid":"A1"}})"},
        {"password and signature of a reply", R"({"auin":"pw","auth":"c2ln","ptid":"A1"})",
         R"({"auin":"***","auth":"***","ptid":"A1"})"},
        {"order signature", R"({"_si\u0067n":"c2ln","_sigs":"1"})", R"({"_sign":"***","_sigs":"1"})"},
        {"nested in objects and arrays", R"({"a":{"b":[{"auin":"pw"},["_sign",{"_sign":"s"}]]},"c":"auth"})",
         R"({"a":{"b":[{"auin":"***"},["_sign",{"_sign":"***"}]]},"c":"auth"})"},
        {"secret keys over values that are no text", R"({"auth":{"x":5,"auin":"p"},"auin":null,"_sign":1})",
         R"({"_sign":1,"auin":null,"auth":{"auin":"***","x":5}})"},
        {"every string of a secret array or object, its keys kept",
         R"({"auin":{"n":"x","k":[["y",{"j":"z"}],true]},"auth":["s"],"n":"w"})",
         R"({"auin":{"k":[["***",{"j":"***"}],true],"n":"***"},"auth":["***"],"n":"w"})"},
        {"no secret", R"(["auin",{"x":"auth"}])", R"(["auin",{"x":"auth"}])"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const json body = json::parse(c.body);
        const json before = body;
        EXPECT_EQ(compact_log_text(body, kKeys), c.logged);
        EXPECT_EQ(redact_secrets(body.dump(), kKeys), c.logged);
        EXPECT_EQ(holds_secret(body, kKeys), c.logged != body.dump());
        EXPECT_EQ(body, before);
    }
}

}  // namespace
}  // namespace sdk_core
