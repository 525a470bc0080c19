/*
 * Builds the login request records: the client tag, and the make functions that fill each record's
 * caller-given fields while every other field keeps its declared default. The certificate login's
 * first step and the DMA login both carry the client tag.
 */
#include "gateway/requests/login_requests.hpp"

#include <utility>

namespace sdk_core::gateway {
namespace {

constexpr std::string_view kClientTagPrefix = "Norla_";
constexpr std::string_view kClientLanguage = "Py";
constexpr std::string_view kClientTagSeparator = "_API,";

}  // namespace

std::string client_tag(std::string_view version) {
    std::string tag;
    // Reserves the exact final length, so the four appends below need no further allocation.
    tag.reserve(kClientTagPrefix.size() + kClientLanguage.size() + kClientTagSeparator.size() + version.size());
    tag += kClientTagPrefix;
    tag += kClientLanguage;
    tag += kClientTagSeparator;
    tag += version;
    return tag;
}

AuthenticatePhase1 AuthenticatePhase1::make(std::string personal_id, std::string password,
                                            std::string_view sdk_version) {
    AuthenticatePhase1 request;
    request.personal_id = std::move(personal_id);
    request.password.value = std::move(password);
    request.version = client_tag(sdk_version);
    return request;
}

AuthenticatePhase2 AuthenticatePhase2::make(std::string personal_id, std::string signature, std::string serial) {
    AuthenticatePhase2 request;
    // The copy into plaintext must come before personal_id is moved from; in the other order
    // plaintext would be copied from a moved-from string.
    request.plaintext = personal_id;
    request.personal_id = std::move(personal_id);
    request.signature.value = std::move(signature);
    request.serial = std::move(serial);
    return request;
}

DMAAuthenticate DMAAuthenticate::make(std::string personal_id, std::string password, std::string_view sdk_version) {
    DMAAuthenticate request;
    request.personal_id = std::move(personal_id);
    request.auin.value = std::move(password);
    request.version = client_tag(sdk_version);
    return request;
}

}  // namespace sdk_core::gateway
