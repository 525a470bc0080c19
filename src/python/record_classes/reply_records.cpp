// reply_records.cpp
//
// The Python classes of the reply records: read-only attributes, and for the records handed to
// Python by the module's methods and callbacks, the multi-line text as str() and repr(). The
// classes that exist only as attribute values of those (InventoryOdd, MaintenanceSummary,
// MaintenanceDetail, Settlement and the settlement's Account) show the interpreter's default
// object text, though their records appear inside their parent's text.
#include <array>
#include <string_view>

#include "python/record_classes/record_class.hpp"
#include "records/account.hpp"
#include "records/bank_remain.hpp"
#include "records/batch.hpp"
#include "records/filled.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/margin_quota.hpp"
#include "records/realized.hpp"
#include "records/settlement.hpp"
#include "records/unrealized.hpp"

namespace pymod {

namespace records = sdk_core::records;

// A read-only class with or without a text of its own and no docstrings.
template <TextForm Text>
struct ReadOnlyClass {
    static constexpr Access access = Access::ReadOnly;
    static constexpr TextForm text_form = Text;
};

template <>
struct RecordClass<records::BatchResult> : ReadOnlyClass<TextForm::Own> {
    static constexpr AttributeDoc docs[] = {{"branch_no", "帳號"}, {"account", "帳號"}};
};
template struct RecordBinding<records::BatchResult>;

template <>
struct RecordClass<records::FilledData> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::FilledData>;

template <>
struct RecordClass<records::BankRemain> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::BankRemain>;

template <>
struct RecordClass<records::MarginShortQuota> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::MarginShortQuota>;

template <>
struct RecordClass<records::DayTradeStockInfo> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::DayTradeStockInfo>;

template <>
struct RecordClass<records::UnrealizedData> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::UnrealizedData>;

template <>
struct RecordClass<records::RealizedData> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::RealizedData>;

template <>
struct RecordClass<records::RealizedSummary> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::RealizedSummary>;

template <>
struct RecordClass<records::Inventory> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::Inventory>;

template <>
struct RecordClass<records::InventoryOdd> : ReadOnlyClass<TextForm::Default> {};
template struct RecordBinding<records::InventoryOdd>;

template <>
struct RecordClass<records::MaintenanceData> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::MaintenanceData>;

template <>
struct RecordClass<records::MaintenanceSummary> : ReadOnlyClass<TextForm::Default> {};
template struct RecordBinding<records::MaintenanceSummary>;

template <>
struct RecordClass<records::MaintenanceDetail> : ReadOnlyClass<TextForm::Default> {};
template struct RecordBinding<records::MaintenanceDetail>;

template <>
struct RecordClass<records::SettlementData> : ReadOnlyClass<TextForm::Own> {};
template struct RecordBinding<records::SettlementData>;

template <>
struct RecordClass<records::Settlement> : ReadOnlyClass<TextForm::Default> {};
template struct RecordBinding<records::Settlement>;

// SettlementData.account: the records' own "Account" class, distinct from the login account's.
template <>
struct RecordClass<records::AccountRes> : ReadOnlyClass<TextForm::Default> {};
template struct RecordBinding<records::AccountRes>;

}  // namespace pymod
