#include "records/cancel_order.hpp"

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

TEST(CancelOrderWriter, WritesItsOwnFunctionTypeAndTextKeys) {
    const auto request = CancelOrder::make("000123", "A0001", "20240102", "2330");
    json::object_t params{{"_oxtp", "0"}, {"sett", "9809789"}};
    request.serialize(params);
    EXPECT_EQ(json(params).dump(),
              R"({"_oxtp":"30","asty":"1","comm":"A0001","date":"20240102","sett":"9809789","symb":"2330","txse":"000123"})");
}

}  // namespace
}  // namespace sdk_core::records
