/*
 * Builds a price-change request from an order result and checks it before it is sent.
 * from_order_result copies the fields that name the order and gives a bare new price the Limit
 * type. check sorts the request first by whether a new price is present and then by the new price
 * type, and only a Limit price reaches the shared decimal-text rule.
 */
#include "records/modify_price.hpp"

#include <utility>

#include "records/order.hpp"

namespace sdk_core::records {

Result<ModifyPrice, SdkError> ModifyPrice::from_order_result(const OrderResult& order_result,
                                                             std::optional<std::string> new_price,
                                                             std::optional<PriceType> new_price_type) {
    if (!order_result.order_no || !order_result.price_type) return fail(SdkError::can_not_modify());
    ModifyPrice request;
    request.txse = order_result.seq_no;
    request.order_no = *order_result.order_no;
    request.date = order_result.date;
    request.price_type = *order_result.price_type;
    request.stock_no = order_result.stock_no.value_or(std::string());
    // Filling in Limit here means a caller who passes only "12.5" reaches the Limit branch of
    // check, which then tests the text. A type given without a price is kept as passed.
    if (!new_price_type && new_price) new_price_type = PriceType::Limit;
    request.new_price = std::move(new_price);
    request.new_price_type = new_price_type;
    return request;
}

Result<void, OrderCheckError> ModifyPrice::check() const {
    // Without a new price, only the exchange-set types LimitUp, LimitDown and Reference pass, and
    // Limit fails for lack of a price.
    if (!new_price) {
        if (!new_price_type) return fail(OrderCheckError::modify_price_param());
        switch (*new_price_type) {
        case PriceType::UnSupported:
        case PriceType::UnDefined: return fail(OrderCheckError::unsupported_undefined());
        case PriceType::Limit: return fail(OrderCheckError::no_price());
        case PriceType::Market: return fail(OrderCheckError::modify_price_other_change_to_market());
        case PriceType::LimitUp:
        case PriceType::LimitDown:
        case PriceType::Reference: return {};
        }
        return {};
    }
    if (!new_price_type) return {};
    switch (*new_price_type) {
    case PriceType::UnSupported:
    case PriceType::UnDefined: return fail(OrderCheckError::unsupported_undefined());
    case PriceType::Market:
    case PriceType::LimitUp:
    case PriceType::LimitDown:
    case PriceType::Reference: return fail(OrderCheckError::have_price());
    case PriceType::Limit:
        // This runs before the text test, so a Market order changed to "12.5" fails here even
        // though the text is valid.
        if (price_type == PriceType::Market) return fail(OrderCheckError::modify_price_market_change_to_other());
        return check_price_text(*new_price);
    }
    return {};
}

}  // namespace sdk_core::records
