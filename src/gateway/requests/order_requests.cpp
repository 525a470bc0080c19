#include "gateway/requests/order_requests.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gateway/requests/params.hpp"
#include "records/enums.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::gateway {
namespace {

using records::kKeyFunctionType;
using records::kKeyNewPrice;
using records::kKeyNewPriceType;
using records::kKeyNewQuantity;
using records::kKeySeqNo;
using records::kKeySymbol;

constexpr std::string_view kKeyTradingUnit = "lino";
constexpr std::string_view kKeySession = "sess";
constexpr std::string_view kKeyBuySell = "losh";
constexpr std::string_view kKeyPriceType = "txpt";
constexpr std::string_view kKeyPrice = "txpr";
constexpr std::string_view kKeyQuantity = "txsh";
constexpr std::string_view kKeyTimeInForce = "txcn";
constexpr std::string_view kKeyOrderType = "txtr";
constexpr std::string_view kKeyUserDefined = "clor";

// The batch place request's kind; the other batches send the kind of their single request.
constexpr std::string_view kBatchPlaceKind = "10";
// The fixed values the batch change and cancel bodies send, and the session of a batch order
// that has none of its own.
constexpr std::string_view kBatchDomain = "1";
constexpr std::string_view kBatchSubDomain = "0";
constexpr std::string_view kBatchTradingUnit = "0";
constexpr std::string_view kBatchSession = "0";

// Writes one element's keys under base key + its position (from 1).
class IndexedWriter {
public:
    IndexedWriter(json::object_t& params, std::size_t position) : params_(params), suffix_(std::to_string(position)) {}

    void put(std::string_view base_key, json value) {
        std::string key;
        key.reserve(base_key.size() + suffix_.size());
        key += base_key;
        key += suffix_;
        params_.insert_or_assign(std::move(key), std::move(value));
    }

private:
    json::object_t& params_;
    std::string suffix_;
};

json code(auto e) { return std::string(records::wire_code(e)); }

json price_value(const std::optional<std::string>& price) { return price ? json(*price) : json(nullptr); }

// The keys of one order, single or in a batch, written through `put(key, value)`. An order
// without a session of its own gets `missing_session` when one is given, else no "sess".
template <class Put>
void write_order_keys(const records::Order& order, std::optional<std::string_view> missing_session, Put&& put) {
    put(kKeyTradingUnit, code(order.market_type));
    if (order.sess) {
        put(kKeySession, *order.sess);
    } else if (missing_session) {
        put(kKeySession, std::string(*missing_session));
    }
    put(kKeyBuySell, code(order.buy_sell));
    put(kKeySymbol, order.stock_no);
    put(kKeyPriceType, code(order.price_type));
    put(kKeyPrice, price_value(order.price));
    put(kKeyQuantity, order.quantity);
    put(kKeyTimeInForce, code(order.time_in_force));
    put(kKeyOrderType, code(order.order_type));
    if (order.user_def) put(kKeyUserDefined, *order.user_def);
}

void write_batch_change_fixed_keys(json::object_t& params, records::FunctionType kind) {
    put(params, kKeyFunctionType, code(kind));
    put(params, kKeyDomain, std::string(kBatchDomain));
    put(params, kKeySubDomain, std::string(kBatchSubDomain));
    put(params, kKeyTradingUnit, std::string(kBatchTradingUnit));
    put(params, kKeySession, std::string(kBatchSession));
}

}  // namespace

std::string display_text(RequestWriteError e) {
    switch (e) {
    case RequestWriteError::ModifyPriceWithoutNewPrice: return "modify price must use new_price";
    }
    return {};
}

std::string debug_text(RequestWriteError e) { return display_text(e); }

void write_request(const records::Order& order, json::object_t& params) {
    put(params, kKeyFunctionType, code(order.oxtp));
    write_order_keys(order, std::nullopt, [&](std::string_view key, json value) { put(params, key, std::move(value)); });
}

void BatchOrders::serialize(json::object_t& params) const {
    put(params, kKeyFunctionType, std::string(kBatchPlaceKind));
    for (std::size_t i = 0; i < orders.size(); ++i) {
        IndexedWriter w(params, i + 1);
        write_order_keys(orders[i], kBatchSession, [&](std::string_view key, json value) { w.put(key, std::move(value)); });
    }
}

void BatchCancel::serialize(json::object_t& params) const {
    write_batch_change_fixed_keys(params, records::FunctionType::CancelOrder);
    for (std::size_t i = 0; i < order_results.size(); ++i) {
        IndexedWriter(params, i + 1).put(kKeySeqNo, order_results[i].seq_no);
    }
}

void BatchModifyQuantity::serialize(json::object_t& params) const {
    write_batch_change_fixed_keys(params, records::FunctionType::ModifyQuantity);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        IndexedWriter w(params, i + 1);
        w.put(kKeySeqNo, changes[i].txse);
        w.put(kKeyNewQuantity, changes[i].new_quantity);
    }
}

Result<void, RequestWriteError> BatchModifyPrice::serialize(json::object_t& params) const {
    write_batch_change_fixed_keys(params, records::FunctionType::ModifyPrice);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const records::ModifyPrice& change = changes[i];
        IndexedWriter w(params, i + 1);
        w.put(kKeySeqNo, change.txse);
        if (change.new_price) w.put(kKeyNewPrice, *change.new_price);
        if (change.new_price_type) w.put(kKeyNewPriceType, code(*change.new_price_type));
        if (!change.new_price && !change.new_price_type) return fail(RequestWriteError::ModifyPriceWithoutNewPrice);
    }
    return {};
}

}  // namespace sdk_core::gateway
