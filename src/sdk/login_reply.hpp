// login_reply.hpp
//
// The parts of a login that depend only on a reply or a certificate date: reading the reply,
// the password-change notice, and the certificate expiry test with its date text.
//
// Thread safety: pure functions.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/account.hpp"
#include "records/errors.hpp"

namespace sdk_core {

// The reply body read as a login reply; any reading failure becomes LoginError ("Login Error"),
// the reader's text is not kept.
[[nodiscard]] Result<records::AccountResponse, records::SdkError> login_response_or_error(const json& body);

// The password-change notice of a login reply: "auec", "，" and "auea" (or nothing after the
// comma when "auea" is absent); none when "auec" is absent.
std::optional<std::string> password_change_notice(const records::AccountInfo& info);

// A certificate whose validity ends at or before `now` has expired.
bool certificate_expired(std::chrono::system_clock::time_point not_after,
                         std::chrono::system_clock::time_point now) noexcept;

// The end of validity at the fixed offset +08:00: "YYYY-MM-DD hh:mm:ss[.fff|.ffffff|.fffffffff]
// +08:00", the fraction only when the sub-second part is not zero.
std::string certificate_expiry_text(std::chrono::system_clock::time_point not_after);

}  // namespace sdk_core
