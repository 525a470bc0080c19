// order_check.hpp
//
// The check an order record makes of itself before anything is sent (Order, ModifyPrice,
// ModifyQuantity), as the order operations and the batches report it.
//
// Thread safety: pure function.
#pragma once

#include <utility>

#include "core/result.hpp"
#include "records/errors.hpp"

namespace sdk_core::ops {

// The record's own check; a refusal is OrderCheckError with the check's text.
template <class Record>
[[nodiscard]] Result<void> check_order_record(const Record& record) {
    auto checked = record.check();
    if (!checked) return fail(Error::from(records::SdkError::order_check(std::move(checked).error())));
    return {};
}

}  // namespace sdk_core::ops
