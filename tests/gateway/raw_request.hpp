// raw_request.hpp
//
// Test helper: a request record whose parameter object is given as JSON, for tests of the
// connection and the connector that need calls through the method call but no particular
// request record.
#pragma once

#include <string>

#include "core/json.hpp"

namespace sdk_core::test_support {

struct RawRequest {
    json params = json::object();
    void serialize(json::object_t& out) const {
        for (const auto& [key, value] : params.items()) out[key] = value;
    }
};

inline std::string debug_text(const RawRequest& request) { return "RawRequest(" + request.params.dump() + ")"; }

}  // namespace sdk_core::test_support
