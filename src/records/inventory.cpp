#include "records/inventory.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kInventoryInnerName = "struct InventoryInner";
constexpr std::string_view kRowsPointer = "/XBBACCFSS/XBBACCFSS";

constexpr std::string_view kKeyDate = "date";
constexpr std::string_view kKeyAccount = "ptid";
constexpr std::string_view kKeyBranch = "comp";
constexpr std::string_view kKeySymbol = "symb";
constexpr std::string_view kKeyOrderType = "fsno";

// The nine figures of a part, in declared order, with the member each key fills. Both parts
// have the same members, so one table shape serves both.
template <class Part>
struct FigureKey {
    std::string_view key;
    std::int32_t Part::*member;
};

template <class Part>
constexpr std::array<FigureKey<Part>, 9> figure_keys(std::array<std::string_view, 9> keys) {
    return {{
        {keys[0], &Part::lastday_qty},
        {keys[1], &Part::buy_qty},
        {keys[2], &Part::buy_filled_qty},
        {keys[3], &Part::buy_value},
        {keys[4], &Part::today_qty},
        {keys[5], &Part::tradable_qty},
        {keys[6], &Part::sell_qty},
        {keys[7], &Part::sell_filled_qty},
        {keys[8], &Part::sell_value},
    }};
}

constexpr auto kStockKeys = figure_keys<InventoryStock>(
    {"fsda", "fsdo", "fsdr", "fsdm", "fsdz", "fsca", "fsco", "fscr", "fscm"});
constexpr auto kOddKeys = figure_keys<InventoryOdd>(
    {"fsde", "fsdb", "fsdv", "fsdn", "fsdw", "fsce", "fscb", "fscv", "fscn"});

using Entry = std::pair<std::string_view, const json*>;

// Takes the part's keys out of `leftover` (in the order met), decodes them, then reports the
// first key of the part that was not met.
template <class Part>
DecodeResult<Part> take_part(std::vector<Entry>& leftover, const std::array<FigureKey<Part>, 9>& keys) {
    Part part;
    std::array<bool, 9> met{};
    std::vector<Entry> rest;
    rest.reserve(leftover.size());
    for (const Entry& entry : leftover) {
        std::size_t i = 0;
        while (i < keys.size() && keys[i].key != entry.first) ++i;
        if (i == keys.size()) {
            rest.push_back(entry);
            continue;
        }
        ASSIGN_OR_RETURN(part.*(keys[i].member), read_i32(*entry.second));
        met[i] = true;
    }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!met[i]) return fail(DecodeError::missing_field(keys[i].key));
    leftover = std::move(rest);
    return part;
}

}  // namespace

DecodeResult<InventoryInner> decode_inventory_inner(const json& row) {
    if (!row.is_object()) return fail(DecodeError::invalid_type(row, kInventoryInnerName));
    InventoryInner inner;
    bool has_date = false, has_account = false, has_branch = false, has_symbol = false, has_order_type = false;
    std::vector<Entry> leftover;
    for (const auto& [key, value] : row.get_ref<const json::object_t&>()) {
        if (key == kKeyDate) {
            ASSIGN_OR_RETURN(inner.date, read_string(value));
            has_date = true;
        } else if (key == kKeyAccount) {
            ASSIGN_OR_RETURN(inner.account, read_string(value));
            has_account = true;
        } else if (key == kKeyBranch) {
            ASSIGN_OR_RETURN(inner.branch_no, number_to_string(value));
            has_branch = true;
        } else if (key == kKeySymbol) {
            ASSIGN_OR_RETURN(inner.stock_no, read_string(value));
            has_symbol = true;
        } else if (key == kKeyOrderType) {
            ASSIGN_OR_RETURN(inner.order_type, parse_order_type(value));
            has_order_type = true;
        } else {
            leftover.emplace_back(key, &value);
        }
    }
    if (!has_date) return fail(DecodeError::missing_field(kKeyDate));
    if (!has_account) return fail(DecodeError::missing_field(kKeyAccount));
    if (!has_branch) return fail(DecodeError::missing_field(kKeyBranch));
    if (!has_symbol) return fail(DecodeError::missing_field(kKeySymbol));
    if (!has_order_type) return fail(DecodeError::missing_field(kKeyOrderType));
    ASSIGN_OR_RETURN(inner.stock, take_part(leftover, kStockKeys));
    ASSIGN_OR_RETURN(inner.odd, take_part(leftover, kOddKeys));
    return inner;
}

Inventory Inventory::from_inner(InventoryInner inner) {
    const InventoryStock& s = inner.stock;
    return Inventory{
        .date = std::move(inner.date),
        .account = std::move(inner.account),
        .branch_no = std::move(inner.branch_no),
        .stock_no = std::move(inner.stock_no),
        .order_type = inner.order_type,
        .lastday_qty = s.lastday_qty,
        .buy_qty = s.buy_qty,
        .buy_filled_qty = s.buy_filled_qty,
        .buy_value = s.buy_value,
        .today_qty = s.today_qty,
        .tradable_qty = s.tradable_qty,
        .sell_qty = s.sell_qty,
        .sell_filled_qty = s.sell_filled_qty,
        .sell_value = s.sell_value,
        .odd = inner.order_type == OrderType::Stock ? inner.odd : InventoryOdd{},
    };
}

DecodeResult<Inventory> Inventory::deserialize(const json& row) {
    ASSIGN_OR_RETURN(InventoryInner inner, decode_inventory_inner(row));
    return from_inner(std::move(inner));
}

Result<Inventory, SdkError> inventory_from_row(const json& row) { return row_to_record(row, &Inventory::deserialize); }

Result<std::vector<Inventory>, SdkError> inventories_from_response(const InventoryResponse& reply) {
    if (!reply.inventories) return std::vector<Inventory>{};
    const json* rows = find_at(*reply.inventories, kRowsPointer);
    if (rows == nullptr) return std::vector<Inventory>{};
    return collect_rows(*rows, &Inventory::deserialize);  // a value that is not an array: ResponseParseError
}

}  // namespace sdk_core::records
