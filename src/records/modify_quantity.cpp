/*
 * Builds and checks a quantity-change request. from_order_result refuses an order result that has
 * no order number; otherwise it passes the sequence number, order number, date, market and stock
 * number to make. check then applies the quantity rule of the copied market type.
 */
#include "records/modify_quantity.hpp"

#include <utility>

namespace sdk_core::records {
namespace {

// The modulo tests below use the C++ remainder, so -1000 % 1000 is 0 and a negative whole lot
// passes.
constexpr std::int64_t kBoardLot = 1000;
constexpr std::int64_t kMaxOddQuantity = 999;

}  // namespace

ModifyQuantity ModifyQuantity::make(std::string txse, std::string order_no, std::string date, MarketType market_type,
                                    std::string stock_no, std::int64_t new_quantity) {
    ModifyQuantity request;
    request.txse = std::move(txse);
    request.order_no = std::move(order_no);
    request.date = std::move(date);
    request.market_type = market_type;
    request.stock_no = std::move(stock_no);
    request.new_quantity = new_quantity;
    return request;
}

Result<ModifyQuantity, SdkError> ModifyQuantity::from_order_result(const OrderResult& order_result,
                                                                   std::int64_t new_quantity) {
    if (!order_result.order_no) return fail(SdkError::can_not_modify());
    return make(order_result.seq_no, *order_result.order_no, order_result.date, order_result.market_type,
                order_result.stock_no.value_or(std::string()), new_quantity);
}

Result<void, OrderCheckError> ModifyQuantity::check() const {
    const std::int64_t q = new_quantity;
    switch (market_type) {
    case MarketType::Odd:
    case MarketType::IntradayOdd:
    case MarketType::EmgOdd:
        if (q > kMaxOddQuantity) return fail(OrderCheckError::odd_quantity_greater_than_999(q));
        return {};
    case MarketType::Emg:
        // Below 1000 any quantity passes as an odd lot, and from 1000 on only whole lots pass: 999
        // and 2000 pass, while 1500 fails because 1500 % 1000 = 500.
        if (q >= kBoardLot && q % kBoardLot != 0) return fail(OrderCheckError::odd_quantity_greater_than_999(q));
        return {};
    case MarketType::Common:
    case MarketType::Fixing:
    case MarketType::UnSupported:
    case MarketType::UnDefined:
        if (q % kBoardLot != 0) return fail(OrderCheckError::quantity_unit(q));
        return {};
    }
    return {};
}

}  // namespace sdk_core::records
