/*
 * Tests the ModifyPrice request. check() weighs the new price, the new price type and the existing
 * order's price type. from_order_result builds a request from an OrderResult, and encode writes
 * the request into a parameter object. Outcomes of check() are compared as the text check_outcome
 * gives, which is "passes" on success and the error's name otherwise.
 */
#include "records/modify_price.hpp"

#include <gtest/gtest.h>

#include "records/encode.hpp"
#include "records/text_form.hpp"
#include "support/check_outcome.hpp"

namespace sdk_core::records {
namespace {

using test_support::check_outcome;

// One check case: the new price and new type (either may be absent), the order's current price
// type, and the expected outcome text.
struct CheckCase {
    std::string_view name;
    std::optional<std::string> new_price;
    std::optional<PriceType> new_price_type;
    PriceType order_price_type;
    std::string_view expected;
};

// The table shows the rule order. If both new values are absent, the request is refused. An
// UnSupported or UnDefined new type is refused before the price is looked at, even a bad price
// like "x". Without a price, Limit fails and Market fails, while LimitUp, LimitDown and Reference
// pass. A price with any non-Limit type is refused. A price with no new type is not examined.
const CheckCase kCheckCases[] = {
    {"nothing to change", std::nullopt, std::nullopt, PriceType::Limit, "ModifyPriceParamError"},
    {"unsupported type without price", std::nullopt, PriceType::UnSupported, PriceType::Limit,
     "UnsupportedUndefinedError"},
    {"undefined type without price", std::nullopt, PriceType::UnDefined, PriceType::Market,
     "UnsupportedUndefinedError"},
    {"limit without price", std::nullopt, PriceType::Limit, PriceType::Market, "NoPriceError"},
    {"to market", std::nullopt, PriceType::Market, PriceType::Limit, "ModifyPricePriceFlagOtherChangeToMarketError"},
    {"limit up without price", std::nullopt, PriceType::LimitUp, PriceType::Market, "passes"},
    {"limit down without price", std::nullopt, PriceType::LimitDown, PriceType::Limit, "passes"},
    {"reference without price", std::nullopt, PriceType::Reference, PriceType::Limit, "passes"},
    {"price without type is not examined", "abc", std::nullopt, PriceType::Market, "passes"},
    {"price with unsupported type", "12", PriceType::UnSupported, PriceType::Limit, "UnsupportedUndefinedError"},
    {"bad price with undefined type", "x", PriceType::UnDefined, PriceType::Limit, "UnsupportedUndefinedError"},
    {"price with market type", "12", PriceType::Market, PriceType::Limit, "HavePriceError"},
    {"price with limit up type", "12", PriceType::LimitUp, PriceType::Limit, "HavePriceError"},
    {"price with limit down type", "12", PriceType::LimitDown, PriceType::Limit, "HavePriceError"},
    {"price with reference type", "12", PriceType::Reference, PriceType::Limit, "HavePriceError"},
    {"market order to a limit price", "12", PriceType::Limit, PriceType::Market,
     "ModifyPricePriceFlagMarketChangeToOtherError"},
    {"market order to a bad limit price", "1,2", PriceType::Limit, PriceType::Market,
     "ModifyPricePriceFlagMarketChangeToOtherError"},
    {"limit price", "12.5", PriceType::Limit, PriceType::Limit, "passes"},
    {"limit price with a trailing point", "12.", PriceType::Limit, PriceType::LimitUp, "passes"},
    {"limit price on an unsupported order", "12", PriceType::Limit, PriceType::UnSupported, "passes"},
    {"limit price with a comma", "12,5", PriceType::Limit, PriceType::Limit, R"(PriceFormatError { value: "12,5" })"},
    {"empty limit price", "", PriceType::Limit, PriceType::Limit, R"(PriceFormatError { value: "" })"},
    {"limit price of two points", "1.2.3", PriceType::Limit, PriceType::Reference,
     R"(PriceFormatError { value: "1.2.3" })"},
    {"limit price of a point", ".", PriceType::Limit, PriceType::Limit, R"(PriceFormatError { value: "." })"},
};

// A Market order moved to a Limit price is refused before the price format is checked, so "1,2"
// gets the market error. A Limit price must be digits with at most one point: "12." passes, while
// "12,5", "", "1.2.3" and "." fail. Only the three fields check() reads are set here.
TEST(ModifyPriceCheck, TableOfNewPriceNewTypeAndOrderType) {
    for (const auto& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        ModifyPrice request;
        request.price_type = c.order_price_type;
        request.new_price = c.new_price;
        request.new_price_type = c.new_price_type;
        EXPECT_EQ(check_outcome(request.check()), c.expected);
    }
}

// The order number and price type are the fields from_order_result requires. Branch and account
// are set but do not appear in the request.
OrderResult limit_order_result() {
    OrderResult result;
    result.date = "20240102";
    result.seq_no = "000123";
    result.branch_no = "6460";
    result.account = "26";
    result.order_no = "A0001";
    result.market_type = MarketType::Common;
    result.stock_no = "2330";
    result.price_type = PriceType::Limit;
    return result;
}

// The change needs the order number and the order's price type; a missing stock number is sent
// as the empty text.
TEST(ModifyPriceFromOrderResult, RefusesWithoutOrderNumberOrPriceType) {
    // seq_no becomes txse, and asty "1" is filled in even though OrderResult has no such field.
    auto full = ModifyPrice::from_order_result(limit_order_result(), "12.5", PriceType::Limit);
    ASSERT_TRUE(full);
    EXPECT_EQ(to_single_line(*full),
              R"(ModifyPrice { txse: "000123", order_no: "A0001", date: "20240102", asty: "1", price_type: Limit, )"
              R"(stock_no: "2330", new_price: Some("12.5"), new_price_type: Some(Limit) })");

    OrderResult no_stock = limit_order_result();
    no_stock.stock_no.reset();
    auto named_by_empty_text = ModifyPrice::from_order_result(no_stock, "12.5", std::nullopt);
    ASSERT_TRUE(named_by_empty_text);
    EXPECT_EQ(named_by_empty_text->stock_no, "");

    OrderResult no_order_no = limit_order_result();
    no_order_no.order_no.reset();
    OrderResult no_price_type = limit_order_result();
    no_price_type.price_type.reset();
    // Lacking either the order number or the price type refuses the change with can_not_modify.
    // The market type is never required.
    for (const OrderResult& refused : {no_order_no, no_price_type}) {
        auto result = ModifyPrice::from_order_result(refused, "12.5", PriceType::Limit);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SdkError::can_not_modify());
    }
}

// A missing new type defaults to Limit only when a price is given. from_order_result does not run
// check(), so a price with a Reference type is built and only check() refuses it.
TEST(ModifyPriceFromOrderResult, NewPriceTypeDefaultsToLimitOnlyWithAPrice) {
    struct Case {
        std::optional<std::string> price;
        std::optional<PriceType> type;
        std::optional<PriceType> expected_type;
        std::string_view check;
    };
    const Case cases[] = {
        {"12.5", std::nullopt, PriceType::Limit, "passes"},
        {std::nullopt, PriceType::LimitUp, PriceType::LimitUp, "passes"},
        {"12.5", PriceType::Reference, PriceType::Reference, "HavePriceError"},
        {std::nullopt, std::nullopt, std::nullopt, "ModifyPriceParamError"},
    };
    for (const auto& c : cases) {
        // Two cases share the "passes" text, so the trace does not tell those two apart.
        SCOPED_TRACE(c.check);
        auto request = ModifyPrice::from_order_result(limit_order_result(), c.price, c.type);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->new_price, c.price);
        EXPECT_EQ(request->new_price_type, c.expected_type);
        EXPECT_EQ(check_outcome(request->check()), c.check);
    }
}

// A Market order with no new price or type, so each writer test sets only what it examines.
ModifyPrice sample_request() {
    ModifyPrice request;
    request.txse = "000123";
    request.order_no = "A0001";
    request.date = "20240102";
    request.price_type = PriceType::Market;
    request.stock_no = "2330";
    return request;
}

std::string written(const ModifyPrice& request) {
    // The request defaults are already in the object; the record must leave their "_oxtp" alone.
    json::object_t params{{"_oxtp", "15"}, {"domn", "1"}};
    // json::object_t keeps its keys sorted, which is why the expected dumps list keys
    // alphabetically.
    encode(request, params);
    return json(params).dump();
}

TEST(ModifyPriceWriter, WritesNewPriceAndTypeOnlyWhenPresent) {
    // order_no is written as "comm", stock_no as "symb", the new price as "ttra" and the new type
    // as "ttpt" (Limit as "0"). The defaults "_oxtp" and "domn" pass through unchanged.
    ModifyPrice both = sample_request();
    both.new_price = "12.5";
    both.new_price_type = PriceType::Limit;
    EXPECT_EQ(written(both),
              R"({"_oxtp":"15","asty":"1","comm":"A0001","date":"20240102","domn":"1","symb":"2330","ttpt":"0","ttra":"12.5","txse":"000123"})");

    // A new price type cleared after the record was made: the price goes unexamined and alone.
    ModifyPrice price_only = sample_request();
    price_only.new_price = "12.5";
    // This check passes even on a Market order, because the market rule applies only when a new
    // type is given.
    EXPECT_TRUE(price_only.check());
    EXPECT_EQ(written(price_only),
              R"({"_oxtp":"15","asty":"1","comm":"A0001","date":"20240102","domn":"1","symb":"2330","ttra":"12.5","txse":"000123"})");

    ModifyPrice type_only = sample_request();
    type_only.new_price_type = PriceType::Reference;
    // With no price, "ttra" is left out entirely, and Reference is written as "21".
    EXPECT_EQ(written(type_only),
              R"({"_oxtp":"15","asty":"1","comm":"A0001","date":"20240102","domn":"1","symb":"2330","ttpt":"21","txse":"000123"})");

    ModifyPrice neither = sample_request();
    // Empty order and stock numbers are still written as empty strings, while the absent new price
    // and type are left out.
    neither.order_no.clear();
    neither.stock_no.clear();
    EXPECT_EQ(written(neither), R"({"_oxtp":"15","asty":"1","comm":"","date":"20240102","domn":"1","symb":"","txse":"000123"})");
}

}  // namespace
}  // namespace sdk_core::records
