// signing.hpp
//
// The signature of an order-changing request: three keys added to its parameter object so the
// gateway can tell that the request comes from the holder of the login certificate.
//
//   "_sigs"  the certificate's serial number in decimal
//   "_sigf"  the object's keys before signing, in ascending byte order, joined by ","
//   "_sign"  the Base64 signature of the values of those keys, in the same order, joined by ","
//            (a secret: the signed text holds no request id or time, so a copy replays; log
//            records mask it, secret_keys.hpp)
//
// A string value contributes its content as it stands (no quotation marks, no escapes); any
// other value its compact JSON text (12, null, true, [1,"a"], {"k":1} with sorted keys). Neither
// keys nor values are escaped, so a "," inside a value cannot be told from a separator: that is
// the gateway's format.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <string>

#include "core/json.hpp"
#include "gateway/cert.hpp"

namespace sdk_core::gateway {

inline constexpr std::string_view kKeySignatureSerial = "_sigs";
inline constexpr std::string_view kKeySignatureFields = "_sigf";
inline constexpr std::string_view kKeySignature = "_sign";

// The text the signature covers: the value texts of params' members in key order, joined by ",".
// Also gives the field text (the keys joined by ",") through `fields`.
[[nodiscard]] std::string signed_text(const json::object_t& params, std::string& fields);

// Adds "_sigs", "_sigf" and "_sign" to params (replacing earlier values of those keys).
void sign_params(const Cert& cert, json::object_t& params);

}  // namespace sdk_core::gateway
