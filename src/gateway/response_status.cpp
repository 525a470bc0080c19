// response_status.cpp
#include "gateway/response_status.hpp"

#include "records/decode.hpp"
#include "records/errors.hpp"
#include "records/status.hpp"

namespace sdk_core::gateway {
namespace {

constexpr std::string_view kKeySystem = "TASystem";
constexpr std::string_view kKeySystemFunction = "oprn";
constexpr std::string_view kKeyStatus = "TAStatus";
constexpr std::string_view kBatchFunctionCode = "BatXBFTXOrd";

// True only for an object whose "TASystem" member is an object holding the string "oprn" equal to
// the batch code; any missing or mistyped part gives false instead of throwing.
bool is_batch_reply(const json& body) {
    if (!body.is_object()) return false;
    auto system = body.find(kKeySystem);
    if (system == body.end() || !system->is_object()) return false;
    auto function = system->find(kKeySystemFunction);
    return function != system->end() && function->is_string() &&
           function->get_ref<const std::string&>() == kBatchFunctionCode;
}

}  // namespace

Result<json> check_response_status(json body) {
    // A batch reply passes even when its status block signals failure, and a body that is no
    // object (array, string, null) is never checked.
    if (is_batch_reply(body) || !body.is_object()) return body;
    auto found = body.find(kKeyStatus);
    if (found == body.end()) return body;
    auto status = records::decode<records::TAStatus>(*found);
    if (!status) return fail(Error::from(records::SdkError::response_parse(std::move(status).error().text)));
    // An absent cause makes the error's text empty.
    if (status->is_error()) return fail(Error::from(records::SdkError::response(status->cause.value_or(""))));
    return body;
}

}  // namespace sdk_core::gateway
