// check_outcome.hpp
//
// The outcome of an order check as one comparable text: "passes", or the error's debug text
// ("QuantityUnitError { value: 1500 }"), so that a table row names the kind and its payload.
#pragma once

#include <string>

#include "core/result.hpp"
#include "records/errors.hpp"

namespace sdk_core::test_support {

inline std::string check_outcome(const Result<void, records::OrderCheckError>& result) {
    return result ? std::string("passes") : records::debug_text(result.error());
}

}  // namespace sdk_core::test_support
