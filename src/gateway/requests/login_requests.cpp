#include "gateway/requests/login_requests.hpp"

#include <utility>

#include "gateway/requests/params.hpp"

namespace sdk_core::gateway {
namespace {

constexpr std::string_view kClientTagPrefix = "Norla_";
constexpr std::string_view kClientLanguage = "Py";
constexpr std::string_view kClientTagSeparator = "_API,";

constexpr std::string_view kKeyMode = "mode";
constexpr std::string_view kKeyAuthKind = "auca";
constexpr std::string_view kKeyPersonalId = "ptid";
constexpr std::string_view kKeyAuthNumber = "auno";
constexpr std::string_view kKeyAuthInput = "auin";
constexpr std::string_view kKeySignature = "auth";
constexpr std::string_view kKeySerial = "ause";
constexpr std::string_view kKeyClientTag = "_clid";
constexpr std::string_view kKeyAuthCode = "auau";

}  // namespace

std::string client_tag(std::string_view version) {
    std::string tag;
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

void AuthenticatePhase1::serialize(json::object_t& params) const {
    put(params, kKeyDomain, domn);
    put(params, kKeyMode, mode);
    put(params, kKeyAuthKind, auca);
    put(params, kKeyPersonalId, personal_id);
    put(params, kKeyAuthNumber, auno);
    put(params, kKeyAuthInput, password.value);
    put(params, kKeyClientTag, version);
    put(params, kKeyClerk, clerk);
    put(params, kKeyJsonFlag, is_json);
}

AuthenticatePhase2 AuthenticatePhase2::make(std::string personal_id, std::string signature, std::string serial) {
    AuthenticatePhase2 request;
    request.plaintext = personal_id;
    request.personal_id = std::move(personal_id);
    request.signature.value = std::move(signature);
    request.serial = std::move(serial);
    return request;
}

void AuthenticatePhase2::serialize(json::object_t& params) const {
    put(params, kKeyDomain, domn);
    put(params, kKeyMode, mode);
    put(params, kKeyAuthKind, auca);
    put(params, kKeyPersonalId, personal_id);
    put(params, kKeyAuthNumber, auno);
    put(params, kKeyAuthInput, plaintext);
    put(params, kKeySignature, signature.value);
    put(params, kKeyClerk, clerk);
    put(params, kKeySerial, serial);
    put(params, kKeyJsonFlag, is_json);
}

DMAAuthenticate DMAAuthenticate::make(std::string personal_id, std::string password, std::string_view sdk_version) {
    DMAAuthenticate request;
    request.personal_id = std::move(personal_id);
    request.auin.value = std::move(password);
    request.version = client_tag(sdk_version);
    return request;
}

void DMAAuthenticate::serialize(json::object_t& params) const {
    put(params, kKeyPersonalId, personal_id);
    put(params, kKeyAuthNumber, auno);
    put(params, kKeyAuthInput, auin.value);
    put(params, kKeyClerk, clerk);
    put(params, kKeyClientTag, version);
    put(params, kKeyJsonFlag, is_json);
}

void AuthEncrypt::serialize(json::object_t& params) const {
    put(params, kKeyAuthCode, code);
    put(params, kKeyJsonFlag, is_json);
}

}  // namespace sdk_core::gateway
