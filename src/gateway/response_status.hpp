// response_status.hpp
//
// The status test every reply body passes before a call hands it back. A body fails when its
// "TAStatus" block says so (code not 0, or "erro" present and not exactly "0"); its "cause" is
// then the error's text. Replies to batch requests ("TASystem" "oprn" "BatXBFTXOrd") carry
// per-order results and are never failed here.
//
// Thread safety: pure function (no log records).
#pragma once

#include "core/json.hpp"
#include "core/result.hpp"

namespace sdk_core::gateway {

// The body unchanged, or an Error holding SdkError:
//   ResponseParseError(decoding error text)  the status block is present but is no TAStatus
//   ResponseError(cause, "" when absent)      the status block signals failure
[[nodiscard]] Result<json> check_response_status(json body);

}  // namespace sdk_core::gateway
