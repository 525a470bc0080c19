// order_replies.hpp
//
// What the order operations make of a gateway reply body: the single order under "XBFTXORD" of
// a place, cancel or change, and the rows under "XBFTXORDS"/"XBFTXORDS" of the batch calls.
//
// Batch replies reach the operations untested (the method call never fails a batch reply on its
// status block), so a gateway refusal would otherwise look like a reply without rows: "查無資料"
// for the order-changing batches and an empty list, reported as success, for the listings. Where
// the rows are absent and the body's "TAStatus" decodes and reports failure, the readers here
// return ResponseError with its cause instead; rows that are present are read whatever the
// status says.
//
// Thread safety: pure functions.
#pragma once

#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/batch.hpp"
#include "records/order_result.hpp"

namespace sdk_core {

// "/XBFTXORD" as one order: EmptyTargetResponseError ("查無資料") when absent, ResponseParseError
// with the reader's text when it is not an order.
[[nodiscard]] Result<records::OrderResult> read_order_reply(const json& body);

// The orders of a batch place, change or cancel: EmptyTargetResponseError when the rows are
// absent (ResponseError when the status block reports failure), ResponseParseError when the
// value is not an array of orders.
[[nodiscard]] Result<std::vector<records::OrderResult>> read_batch_orders_reply(const json& body);

// The orders of one batch: an empty list when the rows are absent (ResponseError when the status
// block reports failure), ResponseParseError when the value is not an array of orders.
[[nodiscard]] Result<std::vector<records::OrderResult>> read_batch_detail_reply(const json& body);

// The day's batches: as read_batch_detail_reply, with batch rows.
[[nodiscard]] Result<std::vector<records::BatchResult>> read_batch_list_reply(const json& body);

}  // namespace sdk_core
