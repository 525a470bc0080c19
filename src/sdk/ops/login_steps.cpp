// login_steps.cpp
#include "sdk/ops/login_steps.hpp"

#include <cstdio>
#include <string>

#include "records/errors.hpp"
#include "records/events.hpp"
#include "sdk/login_reply.hpp"
#include "sdk/trading_sdk.hpp"

namespace sdk_core::ops {

namespace {
// Logged under the caller's target when the password-change Message event cannot be sent.
constexpr std::string_view kNoticeSendFailed = "ChangePass event send error";
}

// Only the call error's display text reaches LoginError2; the kind of the original error is not
// kept.
Error login_call_failed(const Error& call_error) {
    return Error::from(records::SdkError::login2(call_error.text()));
}

void announce_password_change(const TradingSdk& sdk, const records::AccountInfo& info, std::string_view target) {
    std::optional<std::string> notice = password_change_notice(info);
    // With no notice, no event is sent and nothing is written.
    if (!notice) return;
    sdk.send_event(records::Event::message(*notice), kNoticeSendFailed, target);
    const std::string line = *notice + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace sdk_core::ops
