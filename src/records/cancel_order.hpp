// cancel_order.hpp
//
// The request that cancels an order the gateway holds, named by the data of its order result.
//
// An order result without an order number cannot name its order to the gateway, so it is refused
// with CanNotModifyError (the user is told to look the order up); one without a stock number is
// named with the empty text.
//
// Thread safety: values and pure functions.
#pragma once

#include <string>

#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"
#include "records/order_result.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::records {

struct CancelOrder {
    FunctionType oxtp = FunctionType::CancelOrder;
    std::string txse;    // the order's sequence number
    std::string comm;    // the order number
    std::string date;    // the order's date
    std::string asty{kStockAssetType};
    std::string symbol;  // the stock symbol

    // A cancel request with oxtp CancelOrder and asty "1". Cannot fail.
    static CancelOrder make(std::string txse, std::string comm, std::string date, std::string symbol);

    bool operator==(const CancelOrder&) const = default;
};

// The cancel request for an order result: CanNotModifyError when it has no order number; an
// absent stock number becomes the empty text.
[[nodiscard]] Result<CancelOrder, SdkError> cancel_from_order_result(const OrderResult& order_result);

// Written, never decoded: every key a JSON string, "_oxtp" the code "30". The table drives the
// single-line text form too.
template <>
struct RecordTraits<CancelOrder> {
    using R = CancelOrder;
    static constexpr std::string_view name = "CancelOrder";
    static constexpr auto fields = std::tuple{
        field("oxtp", kKeyRequestKind, &R::oxtp),
        field("txse", "txse", &R::txse),
        field("comm", "comm", &R::comm),
        field("date", "date", &R::date),
        field("asty", "asty", &R::asty),
        field("symbol", "symb", &R::symbol),
    };
};

}  // namespace sdk_core::records
