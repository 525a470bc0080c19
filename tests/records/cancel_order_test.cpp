/*
 * Checks what the CancelOrder encoder writes into a parameter map, and when
 * cancel_from_order_result builds a request from an OrderResult or refuses it.
 */
#include "records/cancel_order.hpp"

#include <gtest/gtest.h>

#include "records/encode.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

TEST(CancelOrderWriter, WritesItsOwnFunctionTypeAndTextKeys) {
    // The make arguments land in txse, comm, date and symb, in that order.
    const auto request = CancelOrder::make("000123", "A0001", "20240102", "2330");
    // The preset _oxtp "0" is overwritten with "30", while sett, which the request does not write,
    // is kept.
    json::object_t params{{"_oxtp", "0"}, {"sett", "9809789"}};
    encode(request, params);
    EXPECT_EQ(json(params).dump(),
              R"({"_oxtp":"30","asty":"1","comm":"A0001","date":"20240102","sett":"9809789","symb":"2330","txse":"000123"})");
}

// Only the order number and stock number vary between the cases below.
OrderResult order_result(std::optional<std::string> order_no, std::optional<std::string> stock_no) {
    OrderResult result;
    result.date = "20240102";
    result.seq_no = "000123";
    result.branch_no = "6460";
    result.account = "26";
    result.order_no = std::move(order_no);
    result.market_type = MarketType::Common;
    result.stock_no = std::move(stock_no);
    return result;
}

// Without an order number the gateway cannot find the order; without a stock number it can.
TEST(CancelFromOrderResult, RefusesOnlyAnOrderWithoutOrderNumber) {
    auto full = cancel_from_order_result(order_result("A0001", "2330"));
    ASSERT_TRUE(full);
    EXPECT_EQ(to_single_line(*full),
              R"(CancelOrder { oxtp: CancelOrder, txse: "000123", comm: "A0001", date: "20240102", asty: "1", symbol: "2330" })");

    auto no_stock = cancel_from_order_result(order_result("A0001", std::nullopt));
    ASSERT_TRUE(no_stock);
    json::object_t params;
    encode(*no_stock, params);
    // A missing stock number is written as an empty symb rather than left out.
    EXPECT_EQ(json(params).dump(), R"({"_oxtp":"30","asty":"1","comm":"A0001","date":"20240102","symb":"","txse":"000123"})");

    // Without an order number the refusal is SdkError::can_not_modify, whether or not a stock
    // number is present.
    for (auto stock_no : {std::optional<std::string>("2330"), std::optional<std::string>()}) {
        auto refused = cancel_from_order_result(order_result(std::nullopt, stock_no));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), SdkError::can_not_modify());
        EXPECT_EQ(display_text(refused.error()), "此單無法進行刪改，請使用委託查詢此單狀態");
    }
    // An empty order number is still an order number: the gateway judges it.
    EXPECT_TRUE(cancel_from_order_result(order_result("", "2330")));
}

}  // namespace
}  // namespace sdk_core::records
