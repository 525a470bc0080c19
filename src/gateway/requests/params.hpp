// params.hpp
//
// How the request writers of this folder set a key of a parameter object: a key written again
// replaces the earlier value. Included only by their .cpp files.
//
// Thread safety: pure function on the caller's object.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace sdk_core::gateway {

inline void put(json::object_t& params, std::string_view key, json value) {
    params.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace sdk_core::gateway
