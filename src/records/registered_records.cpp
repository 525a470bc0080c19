// The records record-decode knows: one line per record, kept in name order.
#include <algorithm>
#include <array>

#include "records/account.hpp"
#include "records/bank_remain.hpp"
#include "records/batch.hpp"
#include "records/calendar.hpp"
#include "records/filled.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/margin_quota.hpp"
#include "records/order_result.hpp"
#include "records/realized.hpp"
#include "records/record_registry.hpp"
#include "records/settlement.hpp"
#include "records/status.hpp"
#include "records/unrealized.hpp"

namespace sdk_core::records {

namespace {

// A stored "XPXFIAST" value read without a queried account: missing account parts read empty.
Result<MaintenanceData, SdkError> read_maintenance_block(const json& value) {
    return MaintenanceData::from_response(value, "", "");
}

constexpr auto kRecords = std::to_array<RegisteredRecord>({
    record_entry<AccountInfo>(),
    record_entry<AccountInner>(),
    record_entry<AccountResponse>(),
    record_entry<BankRemain, &BankRemain::from_response>(),  // the whole reply body
    record_entry<BatchResult>(),
    record_entry<Calendar>(),
    record_entry<CalendarUnit>(),
    record_entry<DayTradeStockInfo, &DayTradeStockInfo::from_response>(),  // the whole reply body
    record_entry<DetailInner>(),
    record_entry<FilledData>(),
    record_entry<FilledResponse>(),
    record_entry<Inventory, &inventory_from_row>(),  // one row
    record_entry<InventoryOdd>(),
    record_entry<InventoryResponse>(),
    record_entry<MaintenanceData, &read_maintenance_block>(),  // the "XPXFIAST" value
    record_entry<MaintenanceDetail>(),
    record_entry<MaintenanceNewResponse>(),
    record_entry<MaintenanceSummary>(),
    record_entry<MarginShortQuota, &MarginShortQuota::from_response>(),  // the whole reply body
    record_entry<OrderResult, &OrderResult::deserialize>(),
    record_entry<OrderResultHidden>(),
    record_entry<RealizedData, &RealizedData::deserialize>(),
    record_entry<RealizedInner>(),
    record_entry<RealizedResponse>(),
    record_entry<Settlement, &Settlement::deserialize>(),  // one row
    record_entry<SettlementData, &SettlementData::from_response>(),  // the "XBBOPACCS" value
    record_entry<SettlementResponse>(),
    record_entry<SettlementValue>(),
    record_entry<TAStatus>(),
    record_entry<UnrealizedData>(),
    record_entry<UnrealizedResponse>(),
    record_entry<Wrapper>(),
});

}  // namespace

std::span<const RegisteredRecord> registered_records() {
    static const auto sorted = [] {
        auto records = kRecords;
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return records;
    }();
    return sorted;
}

}  // namespace sdk_core::records
