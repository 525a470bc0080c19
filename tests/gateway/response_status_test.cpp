/*
 * Checks check_response_status against reply bodies with and without a TAStatus block. A body
 * comes back unchanged when it has no status block, is not an object, or its status shows no
 * error. A status with erro "1" or a nonzero code becomes a response error carrying the cause,
 * which is empty when the cause is absent or null. The failure is let through only when TASystem
 * is an object whose oprn is the text "BatXBFTXOrd". A status block that does not read as its
 * struct gives a response_parse error with the parser's message.
 */
#include "gateway/response_status.hpp"

#include <gtest/gtest.h>

#include "records/errors.hpp"

namespace sdk_core::gateway {
namespace {

using records::SdkError;

// A passing status block left unclosed, so status_body can append more status keys before closing
// it.
constexpr std::string_view kPassing = R"("TAStatus":{"date":"20240102","time":"101010","code":0,"count":1)";

struct Case {
    const char* name;
    std::string body;
    std::optional<SdkError> error;  // none: the body comes back unchanged
};

// Builds {"TAStatus":{<kPassing><extra>}<rest>}: extra goes inside the status block and rest goes
// after it at top level. For example, passing ,"erro":null puts erro inside TAStatus.
std::string status_body(std::string_view extra, std::string_view rest = "") {
    return "{" + std::string(kPassing) + std::string(extra) + "}" + std::string(rest) + "}";
}

TEST(CheckResponseStatus, PassesOrFailsByTheStatusBlock) {
    // A failing status left unclosed at top level, so rows can append a TASystem block before the
    // final brace.
    const std::string failing = R"({"TAStatus":{"date":"d","time":"t","code":0,"count":0,"erro":"1","cause":"餘額不足"})";
    // The last row shows that the status block is also read from an array by position: three
    // elements against six fields fails on length.
    const Case cases[] = {
        {"no status block", R"({"XBFTXORD":{"comm":"A1"}})", std::nullopt},
        {"not an object", R"([1,2])", std::nullopt},
        {"code 0, erro absent", status_body(""), std::nullopt},
        {"erro null", status_body(R"(,"erro":null)"), std::nullopt},
        {"erro \"0\"", status_body(R"(,"erro":"0","cause":"ok")"), std::nullopt},
        {"erro \"1\" with cause", failing + "}", SdkError::response("餘額不足")},
        {"erro \"1\" without cause", status_body(R"(,"erro":"1")"), SdkError::response("")},
        {"code not 0, cause null", R"({"TAStatus":{"date":"d","time":"t","code":7,"count":0,"cause":null}})",
         SdkError::response("")},
        {"batch reply with a failing status", failing + R"(,"TASystem":{"oprn":"BatXBFTXOrd"}})", std::nullopt},
        {"query reply with the same status", failing + R"(,"TASystem":{"oprn":"GetXBFTXOrd"}})",
         SdkError::response("餘額不足")},
        {"TASystem not an object", failing + R"(,"TASystem":"BatXBFTXOrd"})", SdkError::response("餘額不足")},
        {"oprn not a text", failing + R"(,"TASystem":{"oprn":1}})", SdkError::response("餘額不足")},
        {"status null", R"({"TAStatus":null})", SdkError::response_parse("invalid type: null, expected struct TAStatus")},
        {"status lacks count", R"({"TAStatus":{"date":"d","time":"t","code":0}})",
         SdkError::response_parse("missing field `count`")},
        {"status as a short array", R"({"TAStatus":["d","t",0]})",
         SdkError::response_parse("invalid length 3, expected struct TAStatus with 6 elements")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = json::parse(c.body);
        auto checked = check_response_status(body);
        // Passing bodies must equal the input. Failing ones must carry an SdkError equal to the
        // row's, with the debug text shown on mismatch.
        if (!c.error) {
            ASSERT_TRUE(checked) << checked.error().debug();
            EXPECT_EQ(*checked, body);
        } else {
            ASSERT_FALSE(checked);
            // get<SdkError> yields null when the error holds another type, which the next
            // assertion reports.
            const SdkError* error = checked.error().get<SdkError>();
            ASSERT_NE(error, nullptr) << checked.error().debug();
            EXPECT_EQ(*error, *c.error) << checked.error().debug();
        }
    }
}

// The displayed text of a response error is the cause with nothing added.
TEST(CheckResponseStatus, ResponseErrorShowsTheCauseAlone) {
    auto checked = check_response_status(json::parse(
        R"({"TAStatus":{"date":"d","time":"t","code":0,"count":0,"erro":"1","cause":"委託價格超過漲停"}})"));
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "委託價格超過漲停");
}

}  // namespace
}  // namespace sdk_core::gateway
