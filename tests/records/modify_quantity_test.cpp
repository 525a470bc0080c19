/*
 * Tests the ModifyQuantity request. check() applies a quantity rule chosen by market type, and its
 * errors have display texts. from_order_result builds a request from an OrderResult, and encode
 * writes the request into parameters. make() takes, in order, the sequence number, order number,
 * date, market type, stock number and new quantity.
 */
#include "records/modify_quantity.hpp"

#include <gtest/gtest.h>

#include "records/encode.hpp"
#include "records/text_form.hpp"
#include "support/check_outcome.hpp"

namespace sdk_core::records {
namespace {

using test_support::check_outcome;

// One market and quantity pair, with the expected outcome text from check_outcome.
struct RuleCase {
    MarketType market_type;
    std::int64_t quantity;
    std::string_view expected;
};

// No lower bound and no cap on any market.
const RuleCase kRuleCases[] = {
    {MarketType::Odd, 999, "passes"},
    {MarketType::Odd, 0, "passes"},
    {MarketType::Odd, -5, "passes"},
    {MarketType::Odd, 1000, "OddQuantityGreaterThan999Error { value: 1000 }"},
    {MarketType::Odd, 1500, "OddQuantityGreaterThan999Error { value: 1500 }"},
    {MarketType::IntradayOdd, 1000, "OddQuantityGreaterThan999Error { value: 1000 }"},
    {MarketType::EmgOdd, 2000, "OddQuantityGreaterThan999Error { value: 2000 }"},
    {MarketType::Emg, 500, "passes"},
    {MarketType::Emg, 999, "passes"},
    {MarketType::Emg, -1500, "passes"},
    {MarketType::Emg, 1000, "passes"},
    {MarketType::Emg, 2000, "passes"},
    {MarketType::Emg, 1500, "OddQuantityGreaterThan999Error { value: 1500 }"},
    {MarketType::Emg, 1001, "OddQuantityGreaterThan999Error { value: 1001 }"},
    {MarketType::Common, 0, "passes"},
    {MarketType::Common, -2000, "passes"},
    {MarketType::Common, 10'000'000, "passes"},
    {MarketType::Common, 1500, "QuantityUnitError { value: 1500 }"},
    {MarketType::Common, 500, "QuantityUnitError { value: 500 }"},
    {MarketType::Common, -1500, "QuantityUnitError { value: -1500 }"},
    {MarketType::Fixing, 1500, "QuantityUnitError { value: 1500 }"},
    {MarketType::UnSupported, 3000, "passes"},
    {MarketType::UnSupported, 1, "QuantityUnitError { value: 1 }"},
    {MarketType::UnDefined, 2000, "passes"},
    {MarketType::UnDefined, 999, "QuantityUnitError { value: 999 }"},
};

// Odd, IntradayOdd and EmgOdd refuse 1000 and above. Emg refuses positive values from 1000 up that
// are not multiples of 1000, so 1500 and 1001 fail while 1000, 2000 and -1500 pass. Common,
// Fixing, UnSupported and UnDefined need a multiple of 1000, including -1500, which fails there.
TEST(ModifyQuantityCheck, QuantityRuleByMarket) {
    for (const auto& c : kRuleCases) {
        SCOPED_TRACE(fmt::format("{} {}", c.market_type, c.quantity));
        const auto request = ModifyQuantity::make("000123", "A0001", "20240102", c.market_type, "2330", c.quantity);
        EXPECT_EQ(check_outcome(request.check()), c.expected);
    }
}

TEST(ModifyQuantityCheck, DisplayTextsNameTheQuantity) {
    auto emg = ModifyQuantity::make("1", "A", "20240102", MarketType::Emg, "6488", 1500).check();
    ASSERT_FALSE(emg);
    // The Emg error names the limit it broke as "< 1000".
    EXPECT_EQ(display_text(emg.error()), "Quantity must < 1000, input is 1500");
    auto common = ModifyQuantity::make("1", "A", "20240102", MarketType::Common, "2330", 1500).check();
    ASSERT_FALSE(common);
    // The Common error names a multiple of 1000, and both errors show the input quantity.
    EXPECT_EQ(display_text(common.error()), "Quantity must be multiply of 1000, input is 1500");
}

// The change needs the order number; a missing stock number is sent as the empty text.
TEST(ModifyQuantityFromOrderResult, RefusesOnlyWithoutOrderNumber) {
    // Only these five fields are set, and no price type is needed, unlike ModifyPrice.
    OrderResult order_result;
    order_result.date = "20240102";
    order_result.seq_no = "000123";
    order_result.order_no = "A0001";
    order_result.market_type = MarketType::EmgOdd;
    order_result.stock_no = "6488";

    auto full = ModifyQuantity::from_order_result(order_result, 500);
    ASSERT_TRUE(full);
    EXPECT_EQ(to_single_line(*full),
              R"(ModifyQuantity { txse: "000123", order_no: "A0001", date: "20240102", asty: "1", )"
              R"(market_type: EmgOdd, stock_no: "6488", new_quantity: 500 })");

    // A missing stock number is written as the empty text, while the market type carries over.
    order_result.stock_no.reset();
    auto no_stock = ModifyQuantity::from_order_result(order_result, 500);
    ASSERT_TRUE(no_stock);
    EXPECT_EQ(no_stock->stock_no, "");

    order_result.order_no.reset();
    // Without an order number, the same can_not_modify error as ModifyPrice is returned.
    auto refused = ModifyQuantity::from_order_result(order_result, 500);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SdkError::can_not_modify());
}

TEST(ModifyQuantityWriter, WritesQuantityAsIntegerAndNoFunctionType) {
    // encode does not run check(). The quantity is written as a JSON integer under "ttva" with its
    // sign kept, the empty order number is written as "comm", and only "domn" is present
    // beforehand.
    const auto request = ModifyQuantity::make("000123", "", "20240102", MarketType::Odd, "2330", -2000);
    json::object_t params{{"domn", "1"}};
    encode(request, params);
    EXPECT_EQ(json(params).dump(),
              R"({"asty":"1","comm":"","date":"20240102","domn":"1","symb":"2330","ttva":-2000,"txse":"000123"})");
}

}  // namespace
}  // namespace sdk_core::records
