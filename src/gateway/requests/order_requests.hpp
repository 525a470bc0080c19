// order_requests.hpp
//
// The request data of the calls that place orders: the new order and the four batch requests
// (batch place, batch cancel, batch modify quantity, batch modify price). Each travels inside a
// Command (gateway/command.hpp), which adds the account block, the request defaults and "_json".
// The new order and the single cancel and change requests are records of their own, their keys
// in their tables (records/order.hpp, records/cancel_order.hpp, records/modify_price.hpp,
// records/modify_quantity.hpp).
//
// A batch writes its fixed keys, then the keys of each element i (counted from 1) under the base
// key followed by i in decimal ("symb1", "symb2", ..., "symb10"): the keys the element's table
// sends in a batch (records/encode.hpp). The parameter object keeps its keys in byte order, so the
// written text interleaves the elements by base key and sorts the indices as text: "ttra1",
// "ttra10", "ttra2".
//
// Thread safety: values and pure functions.
#pragma once

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "core/result.hpp"
#include "gateway/command.hpp"
#include "records/field_table.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order.hpp"
#include "records/order_result.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::gateway {

// Why a request body could not be written.
enum class RequestWriteError {
    // A batch price change with neither a new price nor a new price type.
    ModifyPriceWithoutNewPrice,
};
std::string display_text(RequestWriteError e);
std::string debug_text(RequestWriteError e);

// Batch place: "_oxtp" "10", then per order the keys of the new order without "_oxtp", except
// that "sess" + i is always written ("0" for an order without one).
struct BatchOrders {
    std::vector<records::Order> orders;
};

// Batch cancel: "_oxtp" "30", "domn" "1", "sbdm" "0", "lino" "0", "sess" "0", then per order
// result "txse" + i with its sequence number.
struct BatchCancel {
    std::vector<records::OrderResult> order_results;
};

// Batch quantity change: "_oxtp" "20" and the four fixed keys of BatchCancel, then per change
// "txse" + i and "ttva" + i (the new quantity, a JSON integer).
struct BatchModifyQuantity {
    std::vector<records::ModifyQuantity> changes;
};

// Batch price change: "_oxtp" "15" and the four fixed keys of BatchCancel, then per change
// "txse" + i, "ttra" + i (when it has a new price) and "ttpt" + i (when it has a new price type).
struct BatchModifyPrice {
    std::vector<records::ModifyPrice> changes;

    // ModifyPriceWithoutNewPrice when a change has neither a new price nor a new price type: the
    // whole body is refused and nothing of it is written.
    [[nodiscard]] Result<void, RequestWriteError> check_writable() const;
};

// The fixed keys of the batch change and cancel bodies: "_oxtp" the code of `kind`, then "domn"
// "1", "sbdm" "0", "lino" "0" and "sess" "0".
[[nodiscard]] std::array<records::FixedKey, 5> batch_change_fixed_keys(records::FunctionType kind);

// The one key of an order result in a batch cancel.
struct BatchCancelElementKeys {
    static constexpr auto fields = std::tuple{records::field("seq_no", "txse", &records::OrderResult::seq_no)};
};

}  // namespace sdk_core::gateway

// Written, never decoded (records/encode.hpp). Each batch shows as its name with its list in
// parentheses, each element in its own single-line form: BatchOrders([Order { ... }, ...]).
namespace sdk_core::records {

template <>
struct RecordTraits<gateway::BatchOrders> {
    static constexpr std::string_view name = "BatchOrders";
    static constexpr bool tuple_form = true;
    static constexpr std::array<FixedKey, 1> fixed_keys{{{kKeyRequestKind, "10"}}};
    static constexpr auto fields = std::tuple{
        field("orders", &gateway::BatchOrders::orders, indexed<RecordTraits<Order>>)};
};

template <>
struct RecordTraits<gateway::BatchCancel> {
    static constexpr std::string_view name = "BatchCancel";
    static constexpr bool tuple_form = true;
    static inline const auto fixed_keys = gateway::batch_change_fixed_keys(FunctionType::CancelOrder);
    static constexpr auto fields = std::tuple{
        field("order_results", &gateway::BatchCancel::order_results, indexed<gateway::BatchCancelElementKeys>)};
};

template <>
struct RecordTraits<gateway::BatchModifyQuantity> {
    static constexpr std::string_view name = "BatchModifyQuantity";
    static constexpr bool tuple_form = true;
    static inline const auto fixed_keys = gateway::batch_change_fixed_keys(FunctionType::ModifyQuantity);
    static constexpr auto fields = std::tuple{
        field("changes", &gateway::BatchModifyQuantity::changes, indexed<RecordTraits<ModifyQuantity>>)};
};

template <>
struct RecordTraits<gateway::BatchModifyPrice> {
    static constexpr std::string_view name = "BatchModifyPrice";
    static constexpr bool tuple_form = true;
    static inline const auto fixed_keys = gateway::batch_change_fixed_keys(FunctionType::ModifyPrice);
    static constexpr auto fields = std::tuple{
        field("changes", &gateway::BatchModifyPrice::changes, indexed<RecordTraits<ModifyPrice>>)};
};

}  // namespace sdk_core::records
