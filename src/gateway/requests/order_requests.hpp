// order_requests.hpp
//
// The request data of the calls that place orders: the new order and the four batch requests
// (batch place, batch cancel, batch modify quantity, batch modify price). Each travels inside a
// Command (gateway/command.hpp), which adds the account block, the request defaults and "_json".
// The single cancel and change requests write their own keys (records/cancel_order.hpp,
// records/modify_price.hpp, records/modify_quantity.hpp).
//
// A batch writes its fixed keys, then the keys of each element i (counted from 1) under the base
// key followed by i in decimal ("symb1", "symb2", ..., "symb10"). The parameter object keeps its
// keys in byte order, so the written text interleaves the elements by base key and sorts the
// indices as text: "ttra1", "ttra10", "ttra2".
//
// Thread safety: values and pure functions.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/command.hpp"
#include "records/field_table.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order.hpp"
#include "records/order_result.hpp"

namespace sdk_core::gateway {

// Why a request body could not be written.
enum class RequestWriteError {
    // A batch price change with neither a new price nor a new price type.
    ModifyPriceWithoutNewPrice,
};
std::string display_text(RequestWriteError e);
std::string debug_text(RequestWriteError e);

// The new order's keys: "_oxtp" (the order's request kind, "0"), "lino", "sess" (only when the
// order has one), "losh", "symb", "txpt", "txpr" (null when the order has no price), "txsh" (a
// JSON integer), "txcn", "txtr" and "clor" (only when present). The date is not sent.
void write_request(const records::Order& order, json::object_t& params);

template <>
struct RequestWriter<records::Order> {
    static void write(const records::Order& order, json::object_t& params) { write_request(order, params); }
};

// Batch place: "_oxtp" "10", then per order the keys of the new order without "_oxtp", except
// that "sess" + i is always written ("0" for an order without one).
struct BatchOrders {
    std::vector<records::Order> orders;

    void serialize(json::object_t& params) const;
};

// Batch cancel: "_oxtp" "30", "domn" "1", "sbdm" "0", "lino" "0", "sess" "0", then per order
// result "txse" + i with its sequence number.
struct BatchCancel {
    std::vector<records::OrderResult> order_results;

    void serialize(json::object_t& params) const;
};

// Batch quantity change: "_oxtp" "20" and the four fixed keys of BatchCancel, then per change
// "txse" + i and "ttva" + i (the new quantity, a JSON integer).
struct BatchModifyQuantity {
    std::vector<records::ModifyQuantity> changes;

    void serialize(json::object_t& params) const;
};

// Batch price change: "_oxtp" "15" and the four fixed keys of BatchCancel, then per change
// "txse" + i, "ttra" + i (when it has a new price) and "ttpt" + i (when it has a new price type).
// A change with neither fails the whole body with ModifyPriceWithoutNewPrice; params then holds
// the keys written before it and must not be sent.
struct BatchModifyPrice {
    std::vector<records::ModifyPrice> changes;

    [[nodiscard]] Result<void, RequestWriteError> serialize(json::object_t& params) const;
};

}  // namespace sdk_core::gateway

// Text forms only (requests are never decoded): each batch shows as its name with its list in
// parentheses, each element in its own single-line form: BatchOrders([Order { ... }, ...]).
namespace sdk_core::records {

template <>
struct RecordTraits<gateway::BatchOrders> {
    static constexpr std::string_view name = "BatchOrders";
    static constexpr bool tuple_form = true;
    static constexpr auto fields = std::tuple{field("orders", "", &gateway::BatchOrders::orders)};
};

template <>
struct RecordTraits<gateway::BatchCancel> {
    static constexpr std::string_view name = "BatchCancel";
    static constexpr bool tuple_form = true;
    static constexpr auto fields = std::tuple{field("order_results", "", &gateway::BatchCancel::order_results)};
};

template <>
struct RecordTraits<gateway::BatchModifyQuantity> {
    static constexpr std::string_view name = "BatchModifyQuantity";
    static constexpr bool tuple_form = true;
    static constexpr auto fields = std::tuple{field("changes", "", &gateway::BatchModifyQuantity::changes)};
};

template <>
struct RecordTraits<gateway::BatchModifyPrice> {
    static constexpr std::string_view name = "BatchModifyPrice";
    static constexpr bool tuple_form = true;
    static constexpr auto fields = std::tuple{field("changes", "", &gateway::BatchModifyPrice::changes)};
};

}  // namespace sdk_core::records
