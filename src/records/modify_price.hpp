// modify_price.hpp
//
// The request that changes the price of an order the gateway holds, named by the data of its
// order result. The caller may change every field before sending it, so `check` judges the
// record as it stands when it is sent.
//
// An order result without an order number or without a price type cannot be changed: it is
// refused with CanNotModifyError (the user is told to look the order up). One without a stock
// number is named with the empty text.
//
// Thread safety: values and pure functions.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"
#include "records/order_result.hpp"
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

    // A change of `order_result` to the new price and price type; a new price without a type
    // gets Limit. CanNotModifyError without an order number or a price type.
    [[nodiscard]] static Result<ModifyPrice, SdkError> from_order_result(const OrderResult& order_result,
                                                                         std::optional<std::string> new_price,
                                                                         std::optional<PriceType> new_price_type);

    // The first rule the change breaks: something to change at all; no UnSupported or UnDefined
    // new price type; a price exactly for Limit; a Market order not turned into a Limit one; a
    // new Limit price that reads as a decimal number. A new price without a new price type
    // passes unexamined.
    [[nodiscard]] Result<void, OrderCheckError> check() const;

    bool operator==(const ModifyPrice&) const = default;
};

// Written, never decoded; the table drives the text forms (present optionals as Some(...)) and
// the Python attributes too. Every key a JSON string, "ttpt" the price type's code, "ttra" and
// "ttpt" only when present. No "_oxtp": the request defaults carry it. The order's price type is
// used by the check only and is not written. In a batch only "txse", "ttra" and "ttpt" are sent.
template <>
struct RecordTraits<ModifyPrice> {
    using R = ModifyPrice;
    static constexpr std::string_view name = "ModifyPrice";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("txse", "txse", &R::txse),
        field("order_no", "comm", &R::order_no, alone_only),
        field("date", "date", &R::date, alone_only),
        field("asty", "asty", &R::asty, alone_only),
        field("price_type", "", &R::price_type),
        field("stock_no", "symb", &R::stock_no, alone_only),
        field("new_price", "ttra", &R::new_price),
        field("new_price_type", "ttpt", &R::new_price_type),
    };
};

}  // namespace sdk_core::records
