// secret_keys.hpp
//
// What the log records of gateway frames mask (core/redact.hpp), taken from the declarations of
// the requests that carry the secrets, so that a secret added there is masked without a second
// list:
// - login frames are the frames of the login requests' function codes (requests/calls.hpp),
//   their replies included; masked there: the keys of those requests' SecretText fields (the
//   passwords and the certificate's signature of the personal ID, requests/login_requests.hpp);
// - every frame: the signature of an order-changing call (signing.hpp), which a frame copied
//   from a log would replay as a valid order, and the gateway token of the token exchange's
//   reply (requests/login_requests.hpp).
//
// Thread safety: a constant.
#pragma once

#include "core/redact.hpp"

namespace sdk_core::gateway {

extern const SecretKeys kSecretKeys;

}  // namespace sdk_core::gateway
