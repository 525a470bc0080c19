// login_steps.hpp
//
// Steps the certificate login and the DMA login share: the error a failed login call becomes,
// and the password-change notice.
//
// Thread safety: no locks are needed.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "records/account.hpp"

namespace sdk_core {
class TradingSdk;
}

namespace sdk_core::ops {

// A failed login call: LoginError2, "Login Error, " and the call error's display text.
Error login_call_failed(const Error& call_error);

// When the reply carries a password-change notice: sends it as a Message event (a failed send is
// logged under `target`) and writes it with a newline to standard output as one line.
void announce_password_change(const TradingSdk& sdk, const records::AccountInfo& info, std::string_view target);

}  // namespace sdk_core::ops
