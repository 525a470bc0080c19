// secret_keys.hpp
//
// The keys whose string values the log records of gateway frames mask (core/redact.hpp), in
// every frame and at any depth, taken from the declarations that make them secret so that a
// secret added there is masked without a second list:
// - the keys of the SecretText fields of every gateway request (requests/calls.hpp lists the
//   requests): the passwords and the certificate's signature of the personal ID
//   (requests/login_requests.hpp);
// - the signature of an order-changing call (signing.hpp), which a frame copied from a log would
//   replay as a valid order;
// - the key of the gateway token in the token exchange's reply (requests/login_requests.hpp).
// A gateway that echoes a request back, in a reply or nested in another body, thus never carries
// one of them past the mask.
//
// Thread safety: a constant.
#pragma once

#include "core/redact.hpp"

namespace sdk_core::gateway {

extern const SecretKeys kSecretKeys;

}  // namespace sdk_core::gateway
