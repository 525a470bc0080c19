/*
 * Checks sign_params, which adds three keys to a parameter object: _sigf listing the signed keys,
 * _sign holding the certificate's signature over their values, and _sigs. Before each test the
 * fixture loads one certificate from the simulator's test PKI. Setup fails when that PKI could not
 * be generated or the certificate does not load.
 */
#include "gateway/signing.hpp"

#include <gtest/gtest.h>

#include "gateway/sim_pki.hpp"

namespace sdk_core::gateway {
namespace {

using test_support::sim_pki;

class SigningTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_pki().ok);
        auto loaded = Cert::load(sim_pki().file("user_serial_leading_zero"), sim_pki().password("user_serial_leading_zero"));
        ASSERT_TRUE(loaded);
        cert_.emplace(std::move(*loaded));
    }
    // Empty until SetUp loads the certificate; a failed SetUp assertion skips the test body, so
    // the tests dereference it only when it is set.
    std::optional<Cert> cert_;
};

TEST_F(SigningTest, SignsTheValuesOfAllKeysInKeyOrder) {
    struct Case {
        const char* name;
        const char* params;
        const char* fields;
        const char* signed_text;
    };
    // The signed text joins values with commas in sorted key order. Texts appear unquoted and
    // unescaped, and other values as compact JSON, so the first row signs "1,5460,2330". An empty
    // object signs the empty text with an empty _sigf.
    const Case cases[] = {
        {"texts and an integer", R"({"symb":"2330","comp":"5460","_json":1})", "_json,comp,symb", "1,5460,2330"},
        {"null, booleans, nested values", R"({"a":null,"b":true,"c":[1,"x"],"d":{"z":1,"y":"q"}})", "a,b,c,d",
         R"(null,true,[1,"x"],{"y":"q","z":1})"},
        {"text content unescaped, empty text kept", R"({"a":"x,\"y\"\n","b":"","c":"中文"})", "a,b,c",
         "x,\"y\"\n,,中文"},
        {"empty object", "{}", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object_t params = json::parse(c.params).get<json::object_t>();
        json::object_t unsigned_params = params;
        sign_params(*cert_, params);
        // Exactly three keys are added and none replaced, since no case already holds a signature
        // key.
        EXPECT_EQ(params.size(), unsigned_params.size() + 3);
        EXPECT_EQ(params.at("_sigs"), "72057594037927935");
        EXPECT_EQ(params.at("_sigf"), c.fields);
        EXPECT_EQ(params.at("_sign"), cert_->sign(c.signed_text));
    }
}

// Because texts go in unquoted, 2 and "2" both contribute the same characters to the signed text.
TEST_F(SigningTest, IntegerAndTextOfTheSameDigitsSignAlike) {
    json::object_t as_int = json::parse(R"({"ttva":2})").get<json::object_t>();
    json::object_t as_text = json::parse(R"({"ttva":"2"})").get<json::object_t>();
    sign_params(*cert_, as_int);
    sign_params(*cert_, as_text);
    EXPECT_EQ(as_int.at("_sign"), as_text.at("_sign"));
}

// The signature keys sort by byte like any other keys: digits and capitals before the underscore,
// small letters after it. That places _sigf, _sign and _sigs between _json and symb.
TEST_F(SigningTest, SignatureKeysStandTogetherBetweenCapitalsAndSmallLetters) {
    json::object_t params = json::parse(R"({"symb":"2330","_json":1,"Z":"z","9":"n","_asyn":2})").get<json::object_t>();
    sign_params(*cert_, params);
    std::string text = json(params).dump();
    auto sigf = text.find("\"_sigf\"");
    auto sign = text.find("\"_sign\"");
    auto sigs = text.find("\"_sigs\"");
    ASSERT_NE(sigf, std::string::npos);
    EXPECT_LT(text.find("\"Z\""), text.find("\"_asyn\""));
    EXPECT_LT(text.find("\"_json\""), sigf);
    EXPECT_LT(sigf, sign);
    EXPECT_LT(sign, sigs);
    EXPECT_LT(sigs, text.find("\"symb\""));
    EXPECT_EQ(params.at("_sigf"), "9,Z,_asyn,_json,symb");
}

}  // namespace
}  // namespace sdk_core::gateway
