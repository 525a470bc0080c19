#include "gateway/secret_keys.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/secret_text.hpp"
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

template <class M>
inline constexpr bool kIsSecretText = std::is_same_v<M, SecretText> || std::is_same_v<M, std::optional<SecretText>>;

template <class M>
struct Unwrapped {
    using type = M;
};
template <class M>
struct Unwrapped<std::optional<M>> {
    using type = M;
};

template <class Kind>
struct BatchKeys {
    static constexpr bool hold_secret = false;
};
// A batch writes its elements' keys numbered ("auin1", "auin2", ...), which no secret key
// matches: a secret there would reach the logs.
template <class Keys>
struct BatchKeys<records::IndexedBy<Keys>> {
    static constexpr bool hold_secret = std::apply(
        [](const auto&... fields) {
            return (kIsSecretText<typename std::remove_cvref_t<decltype(fields)>::member_type> || ...);
        },
        Keys::fields);
};

// Calls add(key) for the key of each SecretText field that writing Request puts into a parameter
// object: its own, and those of the records it writes into the same object (a Command's
// account, defaults and data).
template <records::Record Request, class Add>
constexpr void for_each_secret_field_key(Add& add) {
    records::for_each_field<Request>([&add](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        using Member = typename Unwrapped<typename Field::member_type>::type;
        static_assert(!BatchKeys<typename Field::kind_type>::hold_secret,
                      "a SecretText field in a batch's elements would be written under a numbered key");
        if constexpr (kIsSecretText<typename Field::member_type>) {
            if (!field.key.empty()) add(field.key);
        } else if constexpr (records::Record<Member>) {
            for_each_secret_field_key<Member>(add);
        }
    });
}

// Calls add(key) for the key of each SecretText field of every gateway request.
template <class Add>
constexpr void for_each_request_secret_key(Add&& add) {
    for_each_request([&add]<class Request>(std::type_identity<Request>) {
        static_assert(records::Record<Request>, "a request's keys are declared by its field table");
        for_each_secret_field_key<Request>(add);
    });
}

constexpr std::size_t kRequestSecretKeyCount = [] {
    std::size_t count = 0;
    for_each_request_secret_key([&count](std::string_view) { ++count; });
    return count;
}();

constexpr auto kKeys = [] {
    TextSet<kRequestSecretKeyCount + 2> keys;
    for_each_request_secret_key([&keys](std::string_view key) { keys.add(key); });
    keys.add(kKeySignature);  // added by the signing of every order-changing call
    keys.add(kKeyToken);      // in the token exchange's reply, under kKeyTokenBlock
    return keys;
}();

}  // namespace

constinit const SecretKeys kSecretKeys{.keys = kKeys.view()};

}  // namespace sdk_core::gateway
