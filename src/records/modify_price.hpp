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

#include "core/json.hpp"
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

    // Writes "txse", "comm", "date", "asty" and "symb", then "ttra" and "ttpt" (the price type's
    // code) only when present, all as JSON strings. No "_oxtp": the request defaults carry it.
    // The order's price type is used by the check only and is not written.
    void serialize(json::object_t& params) const;

    bool operator==(const ModifyPrice&) const = default;
};

// Never decoded: the fields carry no JSON key; the table drives the text forms (present optionals
// as Some(...)) and the Python attributes.
template <>
struct RecordTraits<ModifyPrice> {
    using R = ModifyPrice;
    static constexpr std::string_view name = "ModifyPrice";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("txse", "", &R::txse),
        field("order_no", "", &R::order_no),
        field("date", "", &R::date),
        field("asty", "", &R::asty),
        field("price_type", "", &R::price_type),
        field("stock_no", "", &R::stock_no),
        field("new_price", "", &R::new_price),
        field("new_price_type", "", &R::new_price_type),
    };
};

}  // namespace sdk_core::records
