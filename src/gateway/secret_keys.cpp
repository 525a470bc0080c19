#include "gateway/secret_keys.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "gateway/frame.hpp"
#include "gateway/requests/calls.hpp"
#include "gateway/signing.hpp"

namespace sdk_core::gateway {
namespace {

// Texts gathered at compile time, each once.
template <std::size_t N>
struct TextSet {
    std::array<std::string_view, N> texts{};
    std::size_t size = 0;

    constexpr void add(std::string_view text) {
        for (std::size_t i = 0; i < size; ++i) {
            if (texts[i] == text) return;
        }
        texts[size++] = text;
    }
    constexpr std::span<const std::string_view> view() const { return {texts.data(), size}; }
};

template <class... Requests>
constexpr auto function_codes_of() {
    TextSet<sizeof...(Requests)> codes;
    (codes.add(call_codes<Requests>.function_code), ...);
    return codes;
}

// The keys of the SecretText fields of Requests.
template <class... Requests>
constexpr auto secret_field_keys_of() {
    TextSet<(records::field_count<Requests> + ...)> keys;
    const auto add_secret = [&keys](const auto& field) {
        using Member = typename std::remove_cvref_t<decltype(field)>::member_type;
        if constexpr (std::is_same_v<Member, SecretText>) keys.add(field.key);
    };
    (records::for_each_field<Requests>(add_secret), ...);
    return keys;
}

// The requests that log in.
constexpr auto kLoginFunctionCodes = function_codes_of<AuthenticatePhase1, AuthenticatePhase2, DMAAuthenticate>();
constexpr auto kLoginKeys = secret_field_keys_of<AuthenticatePhase1, AuthenticatePhase2, DMAAuthenticate>();
// Added by the signing of every order-changing call.
constexpr std::array<std::string_view, 1> kFrameKeys{kKeySignature};

}  // namespace

constinit const SecretKeys kSecretKeys{
    .function_code_key = kKeyFunctionCode,
    .login_function_codes = kLoginFunctionCodes.view(),
    .login_keys = kLoginKeys.view(),
    .frame_keys = kFrameKeys,
    .token_block = kKeyTokenBlock,
    .token_key = kKeyToken,
};

}  // namespace sdk_core::gateway
