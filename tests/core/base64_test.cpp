#include "core/base64.hpp"

#include <gtest/gtest.h>

namespace sdk_core::base64 {
namespace {

struct Vector {
    std::string_view plain, encoded;
};
constexpr Vector kVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    // Both characters beyond the letters and digits, and bytes above 127.
    {"\xfb\xff\xbf", "+/+/"},
    {"\xe6\x9f\xa5", "5p+l"},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(encode(v.plain), v.encoded);
        EXPECT_EQ(decode(v.encoded), std::string(v.plain));
    }
}

TEST(Base64, RoundTripsEveryByteAtEveryPaddingLength) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    for (std::size_t cut = 0; cut < 3; ++cut) {
        const std::string data = bytes.substr(cut);
        EXPECT_EQ(decode(encode(data)), data);
    }
}

TEST(Base64, DecodeRefusesWhatIsNotAPaddedEncoding) {
    constexpr std::string_view kBad[] = {
        "Zg",        // unpadded
        "Zg=",       // length not a multiple of four
        "Zg==Zg==",  // padding before the end
        "Zh==",      // spare bits set
        "Zm9=",      // spare bits set with one pad
        "A===",      // three pads
        "Zm9v!A==",  // outside the alphabet
        "Zm9-",      // URL-safe alphabet
        "Zm 9v",
    };
    for (auto text : kBad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode(text), std::nullopt);
    }
}

}  // namespace
}  // namespace sdk_core::base64
