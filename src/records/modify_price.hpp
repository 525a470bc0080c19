// modify_price.hpp
//
// The request that changes the price of an order the gateway holds, named by the data of its
// order result. The caller may change every field before sending it, so `check` judges the
// record as it stands when it is sent.
//
// Thread safety: values and pure functions.
#pragma once

#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::records {

struct ModifyPrice {
    std::string txse;      // the order's sequence number
    std::string order_no;  // the order number
    std::string date;      // the order's date
    std::string asty{kStockAssetType};
    PriceType price_type = PriceType::Limit;  // the price type of the order being changed
    std::string stock_no;
    std::optional<std::string> new_price;        // decimal text
    std::optional<PriceType> new_price_type;

    // The first rule the change breaks: something to change at all; no UnSupported or UnDefined
    // new price type; a price exactly for Limit; a Market order not turned into a Limit one; a
    // new Limit price that reads as a decimal number. A new price without a new price type
    // passes unexamined.
    [[nodiscard]] Result<void, OrderCheckError> check() const;

    // Writes "txse", "comm", "date", "asty" and "symb", then "ttra" and "ttpt" (the price type's
    // code) only when present, all as JSON strings. No "_oxtp": the request defaults carry it.
    // The order's price type is used by the check only and is not written.
    void serialize(json::object_t& params) const;

    bool operator==(const ModifyPrice&) const = default;
};

}  // namespace sdk_core::records
