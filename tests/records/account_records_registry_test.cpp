#include "records/record_registry.hpp"

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

TEST(AccountRecordsRegistry, RecordDecodeKnowsEveryAccountSideRecord) {
    for (std::string_view name :
         {"BankRemain", "DayTradeStockInfo", "DetailInner", "Inventory", "InventoryOdd", "InventoryResponse",
          "MaintenanceData", "MaintenanceDetail", "MaintenanceNewResponse", "MaintenanceSummary", "MarginShortQuota",
          "RealizedData", "RealizedInner", "RealizedResponse", "Settlement", "SettlementData", "SettlementResponse",
          "SettlementValue", "Unrealized", "UnrealizedData", "UnrealizedResponse", "Wrapper"}) {
        EXPECT_NE(find_registered_record(name), nullptr) << name;
    }
}

TEST(AccountRecordsRegistry, RowReadersReportTheirOwnErrors) {
    auto inventory = decode_registered("Inventory", json::array());
    ASSERT_FALSE(inventory.has_value());
    EXPECT_EQ(inventory.error(), "回傳格式解析失敗, 原因 invalid type: sequence, expected struct InventoryInner 請洽所屬營業員");
    auto settlement = decode_registered("list:Settlement", json::parse(R"([["d"], ["e", 5]])"));
    ASSERT_TRUE(settlement.has_value()) << settlement.error();
}

}  // namespace
}  // namespace sdk_core::records
