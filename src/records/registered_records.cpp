// The records record-decode knows: one line per record, kept in name order.
#include <algorithm>
#include <array>

#include "records/account.hpp"
#include "records/batch.hpp"
#include "records/calendar.hpp"
#include "records/filled.hpp"
#include "records/order_result.hpp"
#include "records/record_registry.hpp"
#include "records/status.hpp"

namespace sdk_core::records {

namespace {

constexpr auto kRecords = std::to_array<RegisteredRecord>({
    record_entry<AccountInfo>(),
    record_entry<AccountInner>(),
    record_entry<AccountResponse>(),
    record_entry<BatchResult>(),
    record_entry<Calendar>(),
    record_entry<CalendarUnit>(),
    record_entry<FilledData>(),
    record_entry<FilledResponse>(),
    record_entry<OrderResult, &OrderResult::deserialize>(),
    record_entry<OrderResultHidden>(),
    record_entry<TAStatus>(),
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
