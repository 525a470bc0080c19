/*
 * Checks the bodies that order requests write by themselves, without the command's account and
 * common fields: single new orders, batches of orders, cancels, quantity and price changes, empty
 * batches, a refused price change and the single-line text forms. Batch elements write their keys
 * with a 1-based position suffix. Because the parameter object keeps its keys sorted as text,
 * index 10 lands before index 2, and several tests pin that order down.
 */
#include "gateway/requests/order_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "records/text_form.hpp"

namespace sdk_core::gateway {
namespace {

using records::BSAction;
using records::MarketType;
using records::Order;
using records::OrderType;
using records::PriceType;
using records::TimeInForce;

template <class Body>
std::string written(const Body& body) {
    json::object_t params;
    auto result = serialize_request(body, params);
    EXPECT_TRUE(result) << (result ? "" : result.error().text());
    return json(params).dump();
}

// A buy, limit, ROD stock order whose price may be absent. Its market type and user text vary by
// case.
Order limit_order(std::string symbol, std::optional<std::string> price, std::int64_t quantity,
                  MarketType market = MarketType::Common, std::optional<std::string> user_def = std::nullopt) {
    return Order::make(BSAction::Buy, std::move(symbol), std::move(price), quantity, market, PriceType::Limit,
                       TimeInForce::ROD, OrderType::Stock, std::move(user_def));
}

// A sell, market, IOC day-trade order with no price. Its cases show that the missing price is
// written as "txpr":null, not left out.
Order market_order() {
    return Order::make(BSAction::Sell, "2330", std::nullopt, 2000, MarketType::Common, PriceType::Market,
                       TimeInForce::IOC, OrderType::DayTrade, std::nullopt);
}

// Built field by field, so the refusal test can make a change with neither a new price nor a price
// type.
records::ModifyPrice price_change(std::string seq_no, std::optional<std::string> new_price,
                                  std::optional<PriceType> new_price_type) {
    records::ModifyPrice change;
    change.txse = std::move(seq_no);
    change.order_no = "B0001";
    change.date = "20240102";
    change.stock_no = "2330";
    change.new_price = std::move(new_price);
    change.new_price_type = new_price_type;
    return change;
}

struct NewOrderCase {
    std::string_view name;
    Order order;
    std::string_view expected;
};

TEST(NewOrderBody, WritesItsKeysWithNullPriceAndOptionalSessionAndUserText) {
    // The session key depends on the market: none for a common-market or emerging odd-lot order,
    // "1" for odd lot, "0" for intraday odd lot. User text appears as "clor" only when it is set.
    const NewOrderCase cases[] = {
        {"limit order with user text", limit_order("2330", "580.5", 3000, MarketType::Common, "my-tag"),
         R"({"_oxtp":"0","clor":"my-tag","lino":"0","losh":"1","symb":"2330","txcn":"0","txpr":"580.5","txpt":"0","txsh":3000,"txtr":"0"})"},
        {"market order: price null, no session", market_order(),
         R"({"_oxtp":"0","lino":"0","losh":"2","symb":"2330","txcn":"20","txpr":null,"txpt":"10","txsh":2000,"txtr":"10"})"},
        {"odd lot: session 1", limit_order("0050", "120", 5, MarketType::Odd),
         R"({"_oxtp":"0","lino":"20","losh":"1","sess":"1","symb":"0050","txcn":"0","txpr":"120","txpt":"0","txsh":5,"txtr":"0"})"},
        {"intraday odd lot: session 0", limit_order("0050", "120", 5, MarketType::IntradayOdd),
         R"({"_oxtp":"0","lino":"20","losh":"1","sess":"0","symb":"0050","txcn":"0","txpr":"120","txpt":"0","txsh":5,"txtr":"0"})"},
        {"emerging odd lot: no session", limit_order("6488", "1", 5, MarketType::EmgOdd),
         R"({"_oxtp":"0","lino":"20","losh":"1","symb":"6488","txcn":"0","txpr":"1","txpt":"0","txsh":5,"txtr":"0"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.order), c.expected);
    }
}

TEST(BatchOrdersBody, WritesEveryOrderUnderItsPositionWithSessionAlways) {
    // Only the second order has user text, so "clor2" appears and no "clor1". In a batch every
    // element writes "sess", for example "sess1":"0" for the market order that writes no session
    // on its own.
    BatchOrders batch{{market_order(), limit_order("0050", "120", 5, MarketType::Odd, "t")}};
    EXPECT_EQ(written(batch),
              R"({"_oxtp":"10","clor2":"t","lino1":"0","lino2":"20","losh1":"2","losh2":"1","sess1":"0","sess2":"1",)"
              R"("symb1":"2330","symb2":"0050","txcn1":"20","txcn2":"0","txpr1":null,"txpr2":"120","txpt1":"10",)"
              R"("txpt2":"0","txsh1":2000,"txsh2":5,"txtr1":"10","txtr2":"0"})");
}

TEST(BatchOrdersBody, TwelveOrdersSortTheirIndicesAsText) {
    BatchOrders batch;
    for (int i = 1; i <= 12; ++i) batch.orders.push_back(limit_order(std::to_string(1000 + i), "10", 1000));
    json::object_t params;
    ASSERT_TRUE(serialize_request(batch, params));
    EXPECT_EQ(params.size(), 1u + 12u * 9u);  // "_oxtp" once, nine keys per order without user text
    EXPECT_EQ(params.at("_oxtp"), "10");
    EXPECT_EQ(params.at("symb12"), "1012");
    std::vector<std::string> symbol_keys;
    for (const auto& [key, value] : params) {
        if (key.starts_with("symb")) symbol_keys.push_back(key);
    }
    const std::vector<std::string> expected{"symb1", "symb10", "symb11", "symb12", "symb2", "symb3",
                                            "symb4", "symb5",  "symb6",  "symb7",  "symb8", "symb9"};
    EXPECT_EQ(symbol_keys, expected);
    // The key order is checked in the dumped text as well, since that text is what goes on the
    // wire.
    EXPECT_LT(json(params).dump().find(R"("symb10":"1010")"), json(params).dump().find(R"("symb2":"1002")"));
}

TEST(BatchChangeBodies, WriteTheirFixedKeysThenEachElement) {
    records::OrderResult first;
    first.seq_no = "00011";
    records::OrderResult second;
    second.seq_no = "00012";
    second.order_no = "B0002";  // nothing but the sequence number is written
    EXPECT_EQ(written(BatchCancel{{first, second}}),
              R"({"_oxtp":"30","domn":"1","lino":"0","sbdm":"0","sess":"0","txse1":"00011","txse2":"00012"})");

    // Each element writes only "txse" and "ttva", so the second change's empty order number and
    // its market and stock leave no trace.
    BatchModifyQuantity quantities{{records::ModifyQuantity::make("00011", "B0001", "20240102", MarketType::Common,
                                                                  "2330", 2000),
                                    records::ModifyQuantity::make("00012", "", "20240102", MarketType::Odd, "0050", 7)}};
    EXPECT_EQ(written(quantities),
              R"({"_oxtp":"20","domn":"1","lino":"0","sbdm":"0","sess":"0","ttva1":2000,"ttva2":7,)"
              R"("txse1":"00011","txse2":"00012"})");

    // Change 1 has only a price, change 2 only a type, and change 3 both. Each key is written only
    // when its value is set, so "ttpt1" and "ttra2" are absent.
    BatchModifyPrice prices{{price_change("00011", "12.5", std::nullopt),
                             price_change("00012", std::nullopt, PriceType::LimitUp),
                             price_change("00013", "13", PriceType::Limit)}};
    EXPECT_EQ(written(prices),
              R"({"_oxtp":"15","domn":"1","lino":"0","sbdm":"0","sess":"0","ttpt2":"1","ttpt3":"0",)"
              R"("ttra1":"12.5","ttra3":"13","txse1":"00011","txse2":"00012","txse3":"00013"})");
}

// An empty order batch writes just "_oxtp". The empty cancel and change batches also write their
// four fixed keys "domn", "lino", "sbdm" and "sess".
TEST(BatchChangeBodies, EmptyBatchesWriteOnlyTheirFixedKeys) {
    EXPECT_EQ(written(BatchOrders{}), R"({"_oxtp":"10"})");
    EXPECT_EQ(written(BatchCancel{}), R"({"_oxtp":"30","domn":"1","lino":"0","sbdm":"0","sess":"0"})");
    EXPECT_EQ(written(BatchModifyQuantity{}), R"({"_oxtp":"20","domn":"1","lino":"0","sbdm":"0","sess":"0"})");
    EXPECT_EQ(written(BatchModifyPrice{}), R"({"_oxtp":"15","domn":"1","lino":"0","sbdm":"0","sess":"0"})");
}

TEST(BatchModifyPriceBody, TenOrMoreChangesSortTheirPricesAsText) {
    BatchModifyPrice prices;
    for (int i = 1; i <= 10; ++i) prices.changes.push_back(price_change(std::to_string(i), std::to_string(i), std::nullopt));
    json::object_t params;
    ASSERT_TRUE(serialize_request(prices, params));
    const std::string text = json(params).dump();
    EXPECT_NE(text.find(R"("ttra1":"1","ttra10":"10","ttra2":"2")"), std::string::npos) << text;
}

TEST(BatchModifyPriceBody, AChangeWithNeitherPriceNorTypeFailsTheBody) {
    // The first change is valid and the second has neither price nor type. The whole body is
    // refused with a typed RequestWriteError, and params stays empty even though the first change
    // alone could have been written.
    BatchModifyPrice prices{{price_change("1", "10", std::nullopt), price_change("2", std::nullopt, std::nullopt)}};
    json::object_t params;
    auto result = serialize_request(prices, params);
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().get<RequestWriteError>(), nullptr);
    EXPECT_EQ(*result.error().get<RequestWriteError>(), RequestWriteError::ModifyPriceWithoutNewPrice);
    EXPECT_EQ(result.error().text(), "modify price must use new_price");
    EXPECT_TRUE(params.empty()) << "a refused body writes no key";
}

TEST(BatchBodies, TextFormIsTheNameAndTheListOfSingleLineElements) {
    // The date is set by hand so the text form shows a known value instead of one Order::make
    // chose.
    auto order = limit_order("2330", "580", 1000, MarketType::Common, "x");
    order.date = "20240102";
    EXPECT_EQ(records::to_single_line(BatchOrders{{order}}),
              R"(BatchOrders([Order { oxtp: NewOrder, market_type: Common, sess: None, date: "20240102", )"
              R"(buy_sell: Buy, stock_no: "2330", price_type: Limit, price: Some("580"), quantity: 1000, )"
              R"(time_in_force: ROD, order_type: Stock, user_def: Some("x") }]))");
    // An empty batch prints as its name around an empty list.
    EXPECT_EQ(records::to_single_line(BatchCancel{}), "BatchCancel([])");
    EXPECT_EQ(records::to_single_line(BatchModifyQuantity{{records::ModifyQuantity::make("1", "B", "D", MarketType::Odd,
                                                                                        "0050", 7)}}),
              R"(BatchModifyQuantity([ModifyQuantity { txse: "1", order_no: "B", date: "D", asty: "1", )"
              R"(market_type: Odd, stock_no: "0050", new_quantity: 7 }]))");
}

}  // namespace
}  // namespace sdk_core::gateway
