// json_debug.hpp
//
// The debug form of a JSON value used by trace and warn records: each value named by its kind,
// Null, Bool(true), Number(12), String("text"), Array [a, b], Object {"key": value, ...}.
// Object members come in ascending key order, as the value holds them.
//
// Thread safety: pure functions.
#pragma once

#include <string>

#include "core/json.hpp"

namespace sdk_core::gateway {

std::string json_debug_text(const json& value);

}  // namespace sdk_core::gateway
