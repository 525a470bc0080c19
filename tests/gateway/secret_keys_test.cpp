#include "gateway/secret_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace sdk_core::gateway {
namespace {

// Gathered from the declarations: the SecretText keys of the login requests (a Command's data
// included, were one to hold a SecretText), the order signature and the token, each once.
TEST(SecretKeys, AreTheSecretTextKeysOfEveryRequestTheSignatureAndTheToken) {
    std::vector<std::string_view> keys(kSecretKeys.keys.begin(), kSecretKeys.keys.end());
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"_sign", "auin", "auth"}));
}

}  // namespace
}  // namespace sdk_core::gateway
