// raw_request.hpp
//
// Test helper: a small request record for tests of the connection and the connector that need
// calls through the method call but no particular request of the SDK. Its keys are written only
// when set, so `RawRequest{}` sends an empty parameter object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/field_table.hpp"

namespace sdk_core::test_support {

struct RawRequest {
    std::optional<std::string> account;  // "sett"
    std::optional<std::string> padding;  // "pad": makes a frame as large as a test needs
};

}  // namespace sdk_core::test_support

namespace sdk_core::records {

template <>
struct RecordTraits<test_support::RawRequest> {
    using R = test_support::RawRequest;
    static constexpr std::string_view name = "RawRequest";
    static constexpr auto fields = std::tuple{
        field("account", "sett", &R::account, Presence::MayBeAbsent),
        field("padding", "pad", &R::padding, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
