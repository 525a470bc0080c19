// login_requests.hpp
//
// The four requests made without an account and without the request defaults: the two steps of
// the certificate login, the DMA login and the exchange of a gateway token for the market-data
// key. They are sent bare (not inside a Command): the parameter object holds exactly the
// record's own keys. Unlike the account requests, "domn", "mode", "auca" and "auno" are JSON
// integers here; the gateway expects them so. The clerk codes are those each login leaves in
// the request defaults (command.hpp).
//
// The passwords are SecretText: the request body sends them, the text forms (which the method
// call writes into its log records) show the mask. The second step's signature of the personal
// ID is masked as well: it never changes for a given certificate and personal ID, so whoever
// reads it could replay it. The keys of these SecretText fields are also keys that the log
// records of every frame mask (secret_keys.hpp).
//
// Thread safety: values and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "core/secret_text.hpp"
#include "gateway/command.hpp"
#include "records/field_table.hpp"

namespace sdk_core::gateway {

// What the first login step and the DMA login call themselves: "Norla_Py_API," followed by the
// SDK's version text ("Norla_Py_API,1.0.2").
[[nodiscard]] std::string client_tag(std::string_view version);

// The first step of the certificate login.
struct AuthenticatePhase1 {
    std::int32_t domn = 0;
    std::int32_t mode = 0;
    std::int32_t auca = 0;
    std::string personal_id;
    std::int32_t auno = 0;
    SecretText password;
    std::string version;  // the client tag
    std::string clerk{kClerkCertificateLogin};
    std::int32_t is_json = 1;

    static AuthenticatePhase1 make(std::string personal_id, std::string password, std::string_view sdk_version);
};

// The second step: the personal ID signed with the login certificate. The method call adds no
// signature keys to it; it carries its own.
struct AuthenticatePhase2 {
    std::int32_t domn = 0;
    std::int32_t mode = 0;
    std::int32_t auca = 100;
    std::string personal_id;
    std::int32_t auno = 0;
    std::string plaintext;  // the signed text: the personal ID again
    SecretText signature;   // Base64 of the certificate's signature of plaintext
    std::string clerk{kClerkCertificateLogin};
    std::string serial;     // the certificate's serial number in decimal
    std::int32_t is_json = 1;

    // signature: the certificate's Base64 signature of personal_id; serial: its serial text.
    static AuthenticatePhase2 make(std::string personal_id, std::string signature, std::string serial);
};

// The DMA login.
struct DMAAuthenticate {
    std::string personal_id;
    std::int32_t auno = 0;
    SecretText auin;  // the password
    std::string clerk{kClerkDmaLogin};
    std::string version;  // the client tag
    std::int32_t is_json = 1;

    static DMAAuthenticate make(std::string personal_id, std::string password, std::string_view sdk_version);
};

// The market-data token exchange. Its reply holds the gateway token, a secret that buys a
// market-data API key, at kKeyToken of its kKeyTokenBlock member (masked in the log records,
// secret_keys.hpp).
inline constexpr std::string_view kKeyTokenBlock = "XPSAUTHN";
inline constexpr std::string_view kKeyToken = "auth";

struct AuthEncrypt {
    std::string code = "NORLA";
    std::int32_t is_json = 1;

    static AuthEncrypt make() { return {}; }
};

}  // namespace sdk_core::gateway

// Written, never decoded; the tables drive the text forms too.
namespace sdk_core::records {

template <>
struct RecordTraits<gateway::AuthenticatePhase1> {
    using R = gateway::AuthenticatePhase1;
    static constexpr std::string_view name = "AuthenticatePhase1";
    static constexpr auto fields = std::tuple{
        field("domn", gateway::kKeyDomain, &R::domn),
        field("mode", "mode", &R::mode),
        field("auca", "auca", &R::auca),
        field("personal_id", "ptid", &R::personal_id),
        field("auno", "auno", &R::auno),
        field("password", "auin", &R::password),
        field("version", "_clid", &R::version),
        field("clerk", gateway::kKeyClerk, &R::clerk),
        field("is_json", gateway::kKeyJsonFlag, &R::is_json),
    };
};

template <>
struct RecordTraits<gateway::AuthenticatePhase2> {
    using R = gateway::AuthenticatePhase2;
    static constexpr std::string_view name = "AuthenticatePhase2";
    static constexpr auto fields = std::tuple{
        field("domn", gateway::kKeyDomain, &R::domn),
        field("mode", "mode", &R::mode),
        field("auca", "auca", &R::auca),
        field("personal_id", "ptid", &R::personal_id),
        field("auno", "auno", &R::auno),
        field("plaintext", "auin", &R::plaintext),
        field("signature", "auth", &R::signature),
        field("clerk", gateway::kKeyClerk, &R::clerk),
        field("serial", "ause", &R::serial),
        field("is_json", gateway::kKeyJsonFlag, &R::is_json),
    };
};

template <>
struct RecordTraits<gateway::DMAAuthenticate> {
    using R = gateway::DMAAuthenticate;
    static constexpr std::string_view name = "DMAAuthenticate";
    static constexpr auto fields = std::tuple{
        field("personal_id", "ptid", &R::personal_id),
        field("auno", "auno", &R::auno),
        field("auin", "auin", &R::auin),
        field("clerk", gateway::kKeyClerk, &R::clerk),
        field("version", "_clid", &R::version),
        field("is_json", gateway::kKeyJsonFlag, &R::is_json),
    };
};

template <>
struct RecordTraits<gateway::AuthEncrypt> {
    using R = gateway::AuthEncrypt;
    static constexpr std::string_view name = "AuthEncrypt";
    static constexpr auto fields = std::tuple{
        field("code", "auau", &R::code),
        field("is_json", gateway::kKeyJsonFlag, &R::is_json),
    };
};

}  // namespace sdk_core::records
