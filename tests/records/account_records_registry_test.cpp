#include "records/record_registry.hpp"

#include <string>

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

// Walks the registry itself, so a record added there is covered without a list to keep in step.
TEST(AccountRecordsRegistry, EveryRecordIsReachableByItsName) {
    ASSERT_FALSE(registered_records().empty());
    for (const RegisteredRecord& record : registered_records()) {
        SCOPED_TRACE(record.name);
        EXPECT_EQ(find_registered_record(record.name), &record);
        auto empty = decode_registered("list:" + std::string(record.name), json::array());
        ASSERT_TRUE(empty.has_value()) << empty.error();
        EXPECT_EQ(*empty, "[]");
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
