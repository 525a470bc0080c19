/*
 * Holds the new-order builder and its checks. Order::make fills every field in one step, taking
 * the session code from the market and the date from the given time. Order::check applies the
 * quantity floor, the market quantity rule, the price rule and the enum screen in turn, and stops
 * at the first failure. check_price_text is exported so that the price-change check uses the same
 * decimal rule.
 */
#include "records/order.hpp"

#include <utility>

#include "core/local_time.hpp"

namespace sdk_core::records {
namespace {

constexpr std::int64_t kBoardLot = 1000;
constexpr std::int64_t kMaxOddQuantity = 999;
// The board-lot ceiling: 499000 passes, and 500000 fails as over the maximum even though it is a
// whole lot.
constexpr std::int64_t kMaxBoardQuantity = 499000;

std::optional<std::string> session_of(MarketType market_type) {
    switch (market_type) {
    case MarketType::Odd: return "1";
    case MarketType::IntradayOdd: return "0";
    default: return std::nullopt;
    }
}

template <class E>
bool is_unsupported_or_undefined(E e) {
    return e == E::UnSupported || e == E::UnDefined;
}

// Unlike the quantity-change rule, Emg counts here as a board-lot market, so 1500 fails with
// QuantityUnitError. The unit test runs before the ceiling, so 500500 reports the unit error and
// not the maximum.
Result<void, OrderCheckError> check_market_quantity(MarketType market_type, std::int64_t quantity) {
    switch (market_type) {
    case MarketType::Odd:
    case MarketType::IntradayOdd:
    case MarketType::EmgOdd:
        if (quantity > kMaxOddQuantity) return fail(OrderCheckError::odd_quantity_greater_than_999(quantity));
        return {};
    case MarketType::UnSupported:
    case MarketType::UnDefined: return fail(OrderCheckError::unsupported_undefined());
    case MarketType::Common:
    case MarketType::Fixing:
    case MarketType::Emg:
        if (quantity % kBoardLot != 0) return fail(OrderCheckError::quantity_unit(quantity));
        if (quantity > kMaxBoardQuantity) return fail(OrderCheckError::quantity_exceed_max(quantity));
        return {};
    }
    return {};
}

// A Limit order must carry a price that reads as decimal text, and the other named types must
// carry none, so Market with "10" fails with HavePriceError.
Result<void, OrderCheckError> check_price(PriceType price_type, const std::optional<std::string>& price) {
    switch (price_type) {
    case PriceType::Limit:
        if (!price) return fail(OrderCheckError::no_price());
        return check_price_text(*price);
    case PriceType::UnSupported:
    case PriceType::UnDefined: return fail(OrderCheckError::unsupported_undefined());
    case PriceType::Market:
    case PriceType::LimitUp:
    case PriceType::LimitDown:
    case PriceType::Reference:
        if (price) return fail(OrderCheckError::have_price());
        return {};
    }
    return {};
}

}  // namespace

Result<void, OrderCheckError> check_price_text(std::string_view price) {
    std::size_t digits = 0;
    std::size_t points = 0;
    // Returns at the first character that is neither a digit nor the point, so "1a.." fails on the
    // letter before the points are counted.
    for (char c : price) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return fail(OrderCheckError::price_format(std::string(price)));
        }
    }
    // Digits with at most one point are exactly the texts that read as a decimal number.
    if (digits == 0 || points > 1) return fail(OrderCheckError::price_format(std::string(price)));
    return {};
}

Order Order::make(BSAction buy_sell, std::string stock_no, std::optional<std::string> price, std::int64_t quantity,
                  MarketType market_type, PriceType price_type, TimeInForce time_in_force, OrderType order_type,
                  std::optional<std::string> user_def, std::chrono::system_clock::time_point built_at) {
    Order order;
    order.oxtp = FunctionType::NewOrder;
    order.market_type = market_type;
    // sess is set only here, so changing market_type on a built order later leaves sess as it was
    // derived from the first market.
    order.sess = session_of(market_type);
    order.date = local_date_text(built_at);
    order.buy_sell = buy_sell;
    order.stock_no = std::move(stock_no);
    order.price_type = price_type;
    order.price = std::move(price);
    order.quantity = quantity;
    order.time_in_force = time_in_force;
    order.order_type = order_type;
    order.user_def = std::move(user_def);
    return order;
}

Result<void, OrderCheckError> Order::check() const {
    // This runs before the market rule, so quantity 0 on an Odd market reports QuantityLessThan1
    // even though the odd-lot limit alone would pass it.
    if (quantity < 1) return fail(OrderCheckError::quantity_less_than_1(quantity));
    RETURN_IF_ERROR(check_market_quantity(market_type, quantity));
    RETURN_IF_ERROR(check_price(price_type, price));
    if (is_unsupported_or_undefined(buy_sell) || is_unsupported_or_undefined(time_in_force) ||
        is_unsupported_or_undefined(order_type)) {
        return fail(OrderCheckError::unsupported_undefined());
    }
    return {};
}

QuerySettlementsRequest QuerySettlementsRequest::make(std::string period) {
    QuerySettlementsRequest request;
    // Only the period is set; oxtp and asac keep their defaults "300" and "0".
    request.peri = std::move(period);
    return request;
}

}  // namespace sdk_core::records
