// record_classes.hpp
//
// The Python classes of the core records: which record type has which Python class name. The
// classes themselves (attributes, setters, text forms) are generated from the records' field
// tables in order_records.cpp and reply_records.cpp; see record_class.hpp.
//
// With this header, new_python_object(record), record_to_python (convert.hpp) and
// copy_from_python<T>(obj) work for every record type below. It names the record types only;
// include the record's own header to make or read one.
//
// Thread safety: everything here needs the interpreter lock.
#pragma once

#include <string_view>

#include "python/class_spec.hpp"

namespace sdk_core::records {
struct OrderResult;
struct ModifyPrice;
struct ModifyQuantity;
struct BatchResult;
struct FilledData;
struct BankRemain;
struct MarginShortQuota;
struct DayTradeStockInfo;
struct UnrealizedData;
struct RealizedData;
struct RealizedSummary;
struct Inventory;
struct InventoryOdd;
struct MaintenanceData;
struct MaintenanceSummary;
struct MaintenanceDetail;
struct SettlementData;
struct Settlement;
struct AccountRes;
}  // namespace sdk_core::records

namespace pymod {

// What every record class shares: arguments of its class are read as whole records, and its
// ClassSpec is generated (emitted, for each record type, in the file that declares its class).
template <class T>
struct RecordBinding {
    static constexpr Kind kind = Kind::Record;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::OrderResult> : RecordBinding<sdk_core::records::OrderResult> {
    static constexpr std::string_view name = "OrderResult";
};

template <>
struct BoundClass<sdk_core::records::ModifyPrice> : RecordBinding<sdk_core::records::ModifyPrice> {
    static constexpr std::string_view name = "ModifyPrice";
};

template <>
struct BoundClass<sdk_core::records::ModifyQuantity> : RecordBinding<sdk_core::records::ModifyQuantity> {
    static constexpr std::string_view name = "ModifyQuantity";
};

template <>
struct BoundClass<sdk_core::records::BatchResult> : RecordBinding<sdk_core::records::BatchResult> {
    static constexpr std::string_view name = "BatchResult";
};

template <>
struct BoundClass<sdk_core::records::FilledData> : RecordBinding<sdk_core::records::FilledData> {
    static constexpr std::string_view name = "FilledData";
};

template <>
struct BoundClass<sdk_core::records::BankRemain> : RecordBinding<sdk_core::records::BankRemain> {
    static constexpr std::string_view name = "BankRemain";
};

template <>
struct BoundClass<sdk_core::records::MarginShortQuota> : RecordBinding<sdk_core::records::MarginShortQuota> {
    static constexpr std::string_view name = "MarginShortQuota";
};

template <>
struct BoundClass<sdk_core::records::DayTradeStockInfo> : RecordBinding<sdk_core::records::DayTradeStockInfo> {
    static constexpr std::string_view name = "DayTradeStockInfo";
};

template <>
struct BoundClass<sdk_core::records::UnrealizedData> : RecordBinding<sdk_core::records::UnrealizedData> {
    static constexpr std::string_view name = "UnrealizedData";
};

// Shows the name "Realized"; its text still names the record, "RealizedData".
template <>
struct BoundClass<sdk_core::records::RealizedData> : RecordBinding<sdk_core::records::RealizedData> {
    static constexpr std::string_view name = "Realized";
};

template <>
struct BoundClass<sdk_core::records::RealizedSummary> : RecordBinding<sdk_core::records::RealizedSummary> {
    static constexpr std::string_view name = "RealizedSummary";
};

template <>
struct BoundClass<sdk_core::records::Inventory> : RecordBinding<sdk_core::records::Inventory> {
    static constexpr std::string_view name = "Inventory";
};

template <>
struct BoundClass<sdk_core::records::InventoryOdd> : RecordBinding<sdk_core::records::InventoryOdd> {
    static constexpr std::string_view name = "InventoryOdd";
};

template <>
struct BoundClass<sdk_core::records::MaintenanceData> : RecordBinding<sdk_core::records::MaintenanceData> {
    static constexpr std::string_view name = "MaintenanceData";
};

template <>
struct BoundClass<sdk_core::records::MaintenanceSummary> : RecordBinding<sdk_core::records::MaintenanceSummary> {
    static constexpr std::string_view name = "MaintenanceSummary";
};

template <>
struct BoundClass<sdk_core::records::MaintenanceDetail> : RecordBinding<sdk_core::records::MaintenanceDetail> {
    static constexpr std::string_view name = "MaintenanceDetail";
};

template <>
struct BoundClass<sdk_core::records::SettlementData> : RecordBinding<sdk_core::records::SettlementData> {
    static constexpr std::string_view name = "SettlementData";
};

template <>
struct BoundClass<sdk_core::records::Settlement> : RecordBinding<sdk_core::records::Settlement> {
    static constexpr std::string_view name = "Settlement";
};

// The account of a settlement. It shows the same Python name as the login account class
// (records::Account, py_model.hpp) but is a class of its own, accepted nowhere an account is expected.
template <>
struct BoundClass<sdk_core::records::AccountRes> : RecordBinding<sdk_core::records::AccountRes> {
    static constexpr std::string_view name = "Account";
};

extern template struct RecordBinding<sdk_core::records::OrderResult>;
extern template struct RecordBinding<sdk_core::records::ModifyPrice>;
extern template struct RecordBinding<sdk_core::records::ModifyQuantity>;
extern template struct RecordBinding<sdk_core::records::BatchResult>;
extern template struct RecordBinding<sdk_core::records::FilledData>;
extern template struct RecordBinding<sdk_core::records::BankRemain>;
extern template struct RecordBinding<sdk_core::records::MarginShortQuota>;
extern template struct RecordBinding<sdk_core::records::DayTradeStockInfo>;
extern template struct RecordBinding<sdk_core::records::UnrealizedData>;
extern template struct RecordBinding<sdk_core::records::RealizedData>;
extern template struct RecordBinding<sdk_core::records::RealizedSummary>;
extern template struct RecordBinding<sdk_core::records::Inventory>;
extern template struct RecordBinding<sdk_core::records::InventoryOdd>;
extern template struct RecordBinding<sdk_core::records::MaintenanceData>;
extern template struct RecordBinding<sdk_core::records::MaintenanceSummary>;
extern template struct RecordBinding<sdk_core::records::MaintenanceDetail>;
extern template struct RecordBinding<sdk_core::records::SettlementData>;
extern template struct RecordBinding<sdk_core::records::Settlement>;
extern template struct RecordBinding<sdk_core::records::AccountRes>;

}  // namespace pymod
