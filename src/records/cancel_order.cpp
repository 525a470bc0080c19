/*
 * Builds cancel requests from four texts, or from an order result whose sequence number, order
 * number, date and stock number fill them.
 */
#include "records/cancel_order.hpp"

#include <utility>

namespace sdk_core::records {

CancelOrder CancelOrder::make(std::string txse, std::string comm, std::string date, std::string symbol) {
    CancelOrder request;
    request.txse = std::move(txse);
    request.comm = std::move(comm);
    request.date = std::move(date);
    request.symbol = std::move(symbol);
    return request;
}

Result<CancelOrder, SdkError> cancel_from_order_result(const OrderResult& order_result) {
    if (!order_result.order_no) return fail(SdkError::can_not_modify());
    // Argument order matters: seq_no goes to txse and order_no to comm, since make takes txse
    // before comm.
    return CancelOrder::make(order_result.seq_no, *order_result.order_no, order_result.date,
                             order_result.stock_no.value_or(std::string()));
}

}  // namespace sdk_core::records
