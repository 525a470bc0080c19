// modify_quantity.hpp
//
// The request that changes the quantity of an order the gateway holds, named by the data of its
// order result. The caller may change every field before sending it, so `check` judges the
// record as it stands when it is sent.
//
// An order result without an order number cannot be changed: it is refused with
// CanNotModifyError (the user is told to look the order up). One without a stock number is named
// with the empty text.
//
// Thread safety: values and pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"
#include "records/order_result.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::records {

struct ModifyQuantity {
    std::string txse;      // the order's sequence number
    std::string order_no;  // the order number
    std::string date;      // the order's date
    std::string asty{kStockAssetType};
    MarketType market_type = MarketType::Common;  // the market of the order being changed
    std::string stock_no;
    std::int64_t new_quantity = 0;

    // A change request with asty "1". Cannot fail.
    static ModifyQuantity make(std::string txse, std::string order_no, std::string date, MarketType market_type,
                               std::string stock_no, std::int64_t new_quantity);

    // A change of `order_result` to the new quantity, on the order's market. CanNotModifyError
    // without an order number.
    [[nodiscard]] static Result<ModifyQuantity, SdkError> from_order_result(const OrderResult& order_result,
                                                                            std::int64_t new_quantity);

    // The quantity rule of the order's market, with no lower bound and no cap: odd-lot markets
    // refuse more than 999 (OddQuantityGreaterThan999Error); Emg refuses 1000 or more unless a
    // whole multiple of 1000 (OddQuantityGreaterThan999Error as well); Common, Fixing, UnSupported
    // and UnDefined refuse anything but a whole multiple of 1000 (QuantityUnitError). So 0 and
    // negative multiples of 1000 pass everywhere.
    [[nodiscard]] Result<void, OrderCheckError> check() const;

    bool operator==(const ModifyQuantity&) const = default;
};

// Written, never decoded; the table drives the text forms and the Python attributes too. Request
// style, although no field is optional, so that it prints like its siblings. Every key a JSON
// string but "ttva", an integer. No "_oxtp": the request defaults carry it. The market type is
// used by the quantity rule only and is not written. In a batch only "txse" and "ttva" are sent.
template <>
struct RecordTraits<ModifyQuantity> {
    using R = ModifyQuantity;
    static constexpr std::string_view name = "ModifyQuantity";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("txse", "txse", &R::txse),
        field("order_no", "comm", &R::order_no, alone_only),
        field("date", "date", &R::date, alone_only),
        field("asty", "asty", &R::asty, alone_only),
        field("market_type", "", &R::market_type),
        field("stock_no", "symb", &R::stock_no, alone_only),
        field("new_quantity", "ttva", &R::new_quantity),
    };
};

}  // namespace sdk_core::records
