// inventory.hpp
//
// The inventory reply: one row per position, each row carrying its own keys and two sets of
// nine figures (whole shares and odd shares) written side by side into the same JSON object.
// The caller receives one `Inventory` per row; the odd-share figures are kept only for plain
// stock positions.
//
// Thread safety: plain values and pure functions (unknown order-type codes leave an info record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

// The reply body of the inventory query. "XBFTXACC" holds the rows at "/XBBACCFSS/XBBACCFSS";
// null counts as absent.
struct InventoryResponse {
    std::optional<json> inventories;
};

// The odd-share figures of a row; the `odd` part of `Inventory`.
struct InventoryOdd {
    std::int32_t lastday_qty = 0;
    std::int32_t buy_qty = 0;
    std::int32_t buy_filled_qty = 0;
    std::int32_t buy_value = 0;
    std::int32_t today_qty = 0;
    std::int32_t tradable_qty = 0;
    std::int32_t sell_qty = 0;
    std::int32_t sell_filled_qty = 0;
    std::int32_t sell_value = 0;
};

// One position as the caller receives it.
struct Inventory {
    std::string date;
    std::string account;
    std::string branch_no;
    std::string stock_no;
    OrderType order_type = OrderType::UnDefined;
    std::int32_t lastday_qty = 0;
    std::int32_t buy_qty = 0;
    std::int32_t buy_filled_qty = 0;
    std::int32_t buy_value = 0;
    std::int32_t today_qty = 0;
    std::int32_t tradable_qty = 0;
    std::int32_t sell_qty = 0;
    std::int32_t sell_filled_qty = 0;
    std::int32_t sell_value = 0;
    InventoryOdd odd;  // all zero unless order_type is Stock

    // One row, read from a JSON object only (anything else is a wrong type naming "struct
    // InventoryInner"), in three takes over its entries: first the own keys ("date", "ptid",
    // "comp", "symb", "fsno"), then the nine whole-share keys from what is left, then the nine
    // odd-share keys; each take decodes its keys in the order met and then reports its first
    // key not met. Every other key is ignored. The odd part is kept only for Stock.
    [[nodiscard]] static DecodeResult<Inventory> deserialize(const json& row);
};

// One row as an `Inventory`, or ResponseParseError with the decoding error's text.
[[nodiscard]] Result<Inventory, SdkError> inventory_from_row(const json& row);

// The inventories of a decoded reply: an empty list when "XBFTXACC" is absent or holds nothing
// at "/XBBACCFSS/XBBACCFSS"; ResponseParseError when the value there is not an array.
[[nodiscard]] Result<std::vector<Inventory>, SdkError> inventories_from_response(const InventoryResponse& reply);

// Field tables. A row is read by Inventory::deserialize from the keys of these tables: the own
// keys and whole-share keys of Inventory, the odd-share keys of InventoryOdd. The table of
// Inventory ends with its odd part, whose key "odd" no row carries.

template <>
struct RecordTraits<InventoryResponse> {
    static constexpr std::string_view name = "InventoryResponse";
    static constexpr auto fields = std::tuple{
        field("inventories", "XBFTXACC", &InventoryResponse::inventories, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<InventoryOdd> {
    static constexpr std::string_view name = "InventoryOdd";
    static constexpr auto fields = std::tuple{
        field("lastday_qty", "fsde", &InventoryOdd::lastday_qty),
        field("buy_qty", "fsdb", &InventoryOdd::buy_qty),
        field("buy_filled_qty", "fsdv", &InventoryOdd::buy_filled_qty),
        field("buy_value", "fsdn", &InventoryOdd::buy_value),
        field("today_qty", "fsdw", &InventoryOdd::today_qty),
        field("tradable_qty", "fsce", &InventoryOdd::tradable_qty),
        field("sell_qty", "fscb", &InventoryOdd::sell_qty),
        field("sell_filled_qty", "fscv", &InventoryOdd::sell_filled_qty),
        field("sell_value", "fscn", &InventoryOdd::sell_value),
    };
};

template <>
struct RecordTraits<Inventory> {
    static constexpr std::string_view name = "Inventory";
    static constexpr auto fields = std::tuple{
        field("date", "date", &Inventory::date),
        field("account", "ptid", &Inventory::account),
        field("branch_no", "comp", &Inventory::branch_no, read_with<&number_to_string>),
        field("stock_no", "symb", &Inventory::stock_no),
        field("order_type", "fsno", &Inventory::order_type, read_with<&parse_order_type>),
        field("lastday_qty", "fsda", &Inventory::lastday_qty),
        field("buy_qty", "fsdo", &Inventory::buy_qty),
        field("buy_filled_qty", "fsdr", &Inventory::buy_filled_qty),
        field("buy_value", "fsdm", &Inventory::buy_value),
        field("today_qty", "fsdz", &Inventory::today_qty),
        field("tradable_qty", "fsca", &Inventory::tradable_qty),
        field("sell_qty", "fsco", &Inventory::sell_qty),
        field("sell_filled_qty", "fscr", &Inventory::sell_filled_qty),
        field("sell_value", "fscm", &Inventory::sell_value),
        field("odd", "odd", &Inventory::odd),
    };
};

}  // namespace sdk_core::records
