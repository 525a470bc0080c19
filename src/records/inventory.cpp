/*
 * Reads inventory reply rows into `Inventory` records. `Inventory::deserialize` gathers one JSON
 * object's entries and passes them through three calls to `take_fields`: own keys, whole-share
 * figures, then odd-share figures into the nested `odd` part. Each call removes the entries it
 * matched, so later calls see only what is left. The static asserts pin the table layout that the
 * spans in `deserialize` rely on. `inventories_from_response` walks the reply to the row list and
 * decodes each row with `deserialize`.
 */
#include "records/inventory.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "records/decode.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kInventoryInnerName = "struct InventoryInner";
constexpr std::string_view kRowsPointer = "/XBBACCFSS/XBBACCFSS";

// The parts of Inventory's table: its own keys, then the nine whole-share figures, then `odd`.
constexpr std::size_t kOwnKeyCount = 5;
constexpr std::size_t kFigureCount = 9;
// With 5 own keys and 9 figures, the table must hold 15 entries, with `odd` at index 14; a
// reordered table would hand `deserialize` the wrong keys and decoders.
static_assert(field_count<Inventory> == kOwnKeyCount + kFigureCount + 1 &&
                  std::get<kOwnKeyCount + kFigureCount>(RecordTraits<Inventory>::fields).member == &Inventory::odd,
              "Inventory's table is its own keys, the whole-share figures and then odd");
// The odd-share take uses this whole table, so it must match the nine whole-share figures.
static_assert(field_count<InventoryOdd> == kFigureCount);

using Entry = std::pair<std::string_view, const json*>;

// Takes the entries whose keys are among `keys` out of `entries` (in the order met), decodes each
// into `record` by the decoder at the key's position; then reports the first key not met.
std::optional<DecodeError> take_fields(std::vector<Entry>& entries, void* record,
                                       std::span<const std::string_view> keys,
                                       std::span<const FieldDecoder> decoders) {
    // Flags are indexed by key position, so the report names the first missing key in table order,
    // not in row order.
    std::vector<bool> met(keys.size(), false);
    std::vector<Entry> rest;
    rest.reserve(entries.size());
    for (const Entry& entry : entries) {
        auto found = std::find(keys.begin(), keys.end(), entry.first);
        if (found == keys.end()) {
            rest.push_back(entry);
            continue;
        }
        auto i = static_cast<std::size_t>(found - keys.begin());
        // A failing decoder returns at once and leaves `entries` untouched, because `rest` is
        // assigned only on success.
        if (auto failure = decoders[i](record, *entry.second)) return failure;
        met[i] = true;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!met[i]) return DecodeError::missing_field(keys[i]);
    }
    // Only unmatched entries remain. For example, a row of 20 keys leaves 15 after the own keys, 6
    // after the figures and 0 after the odd part.
    entries = std::move(rest);
    return std::nullopt;
}

}  // namespace

DecodeResult<Inventory> Inventory::deserialize(const json& row) {
    if (!row.is_object()) return fail(DecodeError::invalid_type(row, kInventoryInnerName));
    std::vector<Entry> entries;
    for (const auto& [key, value] : row.get_ref<const json::object_t&>()) entries.emplace_back(key, &value);

    Inventory record;
    const auto keys = field_keys<Inventory>();
    const auto decoders = field_decoders<Inventory>();
    if (auto failure = take_fields(entries, &record, keys.first(kOwnKeyCount), decoders.first(kOwnKeyCount)))
        return fail(std::move(*failure));
    if (auto failure = take_fields(entries, &record, keys.subspan(kOwnKeyCount, kFigureCount),
                                   decoders.subspan(kOwnKeyCount, kFigureCount)))
        return fail(std::move(*failure));
    // Decodes into `record.odd` through InventoryOdd's own table; the "odd" entry of Inventory's
    // table sits past both spans above and is never used here.
    if (auto failure = take_fields(entries, &record.odd, field_keys<InventoryOdd>(), field_decoders<InventoryOdd>()))
        return fail(std::move(*failure));
    // The odd-share keys must still be present and decode for every order type; only then are they
    // zeroed for non-Stock rows.
    if (record.order_type != OrderType::Stock) record.odd = InventoryOdd{};
    return record;
}

Result<Inventory, SdkError> inventory_from_row(const json& row) { return row_to_record(row, &Inventory::deserialize); }

Result<std::vector<Inventory>, SdkError> inventories_from_response(const InventoryResponse& reply) {
    // A missing block or list gives an empty result, not an error.
    if (!reply.inventories) return std::vector<Inventory>{};
    const json* rows = find_at(*reply.inventories, kRowsPointer);
    if (rows == nullptr) return std::vector<Inventory>{};
    return collect_rows(*rows, &Inventory::deserialize);  // a value that is not an array: ResponseParseError
}

}  // namespace sdk_core::records
