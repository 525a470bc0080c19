// cancel_order.hpp
//
// The request that cancels an order the gateway holds, named by the data of its order result.
//
// Thread safety: values and pure functions.
#pragma once

#include <string>

#include "core/json.hpp"
#include "records/enums.hpp"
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

    // Writes "_oxtp" ("30"), "txse", "comm", "date", "asty" and "symb", all as JSON strings.
    void serialize(json::object_t& params) const;

    bool operator==(const CancelOrder&) const = default;
};

}  // namespace sdk_core::records
