/*
 * Checks the order request: Order::check reports only the first broken rule in a fixed order, and
 * Order::make fills the fields of a new order. Order::make stamps the local date from a given time
 * point and sets sess from the market type. CheckCase rows change one or two fields of a valid
 * board-lot limit order and compare check_outcome's text with the expected one. The last tests pin
 * the one-line text of orders and accounts used in log lines, and the fixed codes of the
 * settlement query request.
 */
#include "records/order.hpp"

#include <gtest/gtest.h>

#include "records/account.hpp"
#include "records/text_form.hpp"
#include "support/check_outcome.hpp"
#include "support/scoped_time_zone.hpp"

namespace sdk_core::records {
namespace {

using test_support::check_outcome;
using test_support::ScopedTimeZone;

// One row varies a valid board-lot limit order (Buy 1000 of "2330" at "580", Common, ROD, Stock).
struct CheckCase {
    std::string_view name;
    MarketType market_type = MarketType::Common;
    std::int64_t quantity = 1000;
    PriceType price_type = PriceType::Limit;
    std::optional<std::string> price = "580";
    BSAction buy_sell = BSAction::Buy;
    TimeInForce time_in_force = TimeInForce::ROD;
    OrderType order_type = OrderType::Stock;
    // "passes" is the expected outcome text when check succeeds. Any other value is the text of
    // the one error that check reports.
    std::string_view expected = "passes";
};

// The rows show the order of the rules. First, a quantity below 1. Then, on odd-lot markets, a
// quantity above 999. Then an unsupported or undefined market. Then, on board-lot markets, a
// quantity that is not a multiple of 1000, and after that a quantity of 500000 or more. Then the
// price against the price type. Last, the side, time in force and order type. A limit price must
// be ASCII digits with at most one point and at least one digit. Market, LimitUp, LimitDown and
// Reference refuse any given price, even an empty one.
const CheckCase kCheckCases[] = {
    {.name = "a valid limit order"},
    // Quantity below 1 comes first, whatever else is wrong.
    {.name = "zero on an undefined market", .market_type = MarketType::UnDefined, .quantity = 0,
     .expected = "QuantityLessThan1Error { value: 0 }"},
    {.name = "negative with a bad price and side", .quantity = -1000, .price = "x", .buy_sell = BSAction::UnDefined,
     .expected = "QuantityLessThan1Error { value: -1000 }"},
    // Odd-lot markets: 1 to 999, no board-lot rule.
    {.name = "odd 1", .market_type = MarketType::Odd, .quantity = 1},
    {.name = "odd 999", .market_type = MarketType::Odd, .quantity = 999},
    {.name = "odd 1000", .market_type = MarketType::Odd, .quantity = 1000,
     .expected = "OddQuantityGreaterThan999Error { value: 1000 }"},
    {.name = "intraday odd 1000", .market_type = MarketType::IntradayOdd, .quantity = 1000,
     .expected = "OddQuantityGreaterThan999Error { value: 1000 }"},
    {.name = "emerging odd 999", .market_type = MarketType::EmgOdd, .quantity = 999},
    {.name = "emerging odd 2000", .market_type = MarketType::EmgOdd, .quantity = 2000,
     .expected = "OddQuantityGreaterThan999Error { value: 2000 }"},
    // Unsupported markets are refused before the price is looked at.
    {.name = "limit without price on an unsupported market", .market_type = MarketType::UnSupported,
     .price = std::nullopt, .expected = "UnsupportedUndefinedError"},
    {.name = "undefined market", .market_type = MarketType::UnDefined, .expected = "UnsupportedUndefinedError"},
    // Board-lot markets: whole thousands, then the cap.
    {.name = "common 499000", .quantity = 499000},
    {.name = "common 1500", .quantity = 1500, .expected = "QuantityUnitError { value: 1500 }"},
    {.name = "common 499500 fails the multiple before the cap", .quantity = 499500,
     .expected = "QuantityUnitError { value: 499500 }"},
    {.name = "common 500000", .quantity = 500000, .expected = "QuantityExceedMax { value: 500000 }"},
    {.name = "fixing 1500", .market_type = MarketType::Fixing, .quantity = 1500,
     .expected = "QuantityUnitError { value: 1500 }"},
    {.name = "emerging 500", .market_type = MarketType::Emg, .quantity = 500,
     .expected = "QuantityUnitError { value: 500 }"},
    {.name = "emerging 500000", .market_type = MarketType::Emg, .quantity = 500000,
     .expected = "QuantityExceedMax { value: 500000 }"},
    {.name = "quantity before price", .quantity = 1500, .price_type = PriceType::Market,
     .expected = "QuantityUnitError { value: 1500 }"},
    // Price against price type.
    {.name = "limit without price", .price = std::nullopt, .expected = "NoPriceError"},
    {.name = "price 12.5", .price = "12.5"},
    {.name = "price 12", .price = "12"},
    {.name = "price with a trailing point", .price = "12."},
    {.name = "price with a leading point", .price = ".5"},
    {.name = "price with a comma", .price = "12,5", .expected = R"(PriceFormatError { value: "12,5" })"},
    {.name = "empty price", .price = "", .expected = R"(PriceFormatError { value: "" })"},
    {.name = "a point alone", .price = ".", .expected = R"(PriceFormatError { value: "." })"},
    {.name = "two points", .price = "1.2.3", .expected = R"(PriceFormatError { value: "1.2.3" })"},
    {.name = "a minus sign", .price = "-1", .expected = R"(PriceFormatError { value: "-1" })"},
    {.name = "an exponent", .price = "1e3", .expected = R"(PriceFormatError { value: "1e3" })"},
    {.name = "a blank", .price = " 12", .expected = R"(PriceFormatError { value: " 12" })"},
    {.name = "full-width digits", .price = "１２", .expected = R"(PriceFormatError { value: "１２" })"},
    {.name = "market without price", .price_type = PriceType::Market, .price = std::nullopt},
    {.name = "market with price", .price_type = PriceType::Market, .expected = "HavePriceError"},
    {.name = "limit up with price", .price_type = PriceType::LimitUp, .expected = "HavePriceError"},
    {.name = "limit down with price", .price_type = PriceType::LimitDown, .expected = "HavePriceError"},
    {.name = "reference with an empty price", .price_type = PriceType::Reference, .price = "",
     .expected = "HavePriceError"},
    {.name = "unsupported price type without price", .price_type = PriceType::UnSupported, .price = std::nullopt,
     .expected = "UnsupportedUndefinedError"},
    {.name = "price before side", .price = "1,0", .buy_sell = BSAction::UnSupported,
     .expected = R"(PriceFormatError { value: "1,0" })"},
    // The remaining enums.
    {.name = "unsupported side", .buy_sell = BSAction::UnSupported, .expected = "UnsupportedUndefinedError"},
    {.name = "undefined time in force", .time_in_force = TimeInForce::UnDefined,
     .expected = "UnsupportedUndefinedError"},
    {.name = "unsupported order type", .order_type = OrderType::UnSupported, .expected = "UnsupportedUndefinedError"},
    {.name = "sell day-trade IOC market order", .price_type = PriceType::Market, .price = std::nullopt,
     .buy_sell = BSAction::Sell, .time_in_force = TimeInForce::IOC, .order_type = OrderType::DayTrade},
};

// Every case goes through Order::make with no user_def, so the order also carries the date and
// sess that make sets.
TEST(OrderCheck, FirstBrokenRuleDecides) {
    for (const auto& c : kCheckCases) {
        SCOPED_TRACE(c.name);
        const Order order = Order::make(c.buy_sell, "2330", c.price, c.quantity, c.market_type, c.price_type,
                                        c.time_in_force, c.order_type, std::nullopt);
        // check_outcome turns the check result into text, which lets a single string column cover
        // both success and each error with its value.
        EXPECT_EQ(check_outcome(order.check()), c.expected);
    }
}

// The message quotes the price string exactly as given, with no parsing or rounding.
TEST(OrderCheck, ErrorShowsThePriceTextAsGiven) {
    const Order order = Order::make(BSAction::Buy, "2330", "12,5", 1000, MarketType::Common, PriceType::Limit,
                                    TimeInForce::ROD, OrderType::Stock, std::nullopt);
    auto result = order.check();
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "Price should be numbers, input is 12,5");
}

TEST(OrderMake, StampsLocalDateAndSessionAndKeepsTheRest) {
    // In POSIX TZ syntax, "XST-8" is eight hours ahead of UTC, so 15:59:59 UTC is 23:59:59 local
    // time.
    ScopedTimeZone zone("XST-8");
    using namespace std::chrono;
    // 2024-01-02 15:59:59 UTC is the last second of 2 January in that zone, one second later is 3 January.
    const auto last_second = sys_days{year{2024} / 1 / 2} + hours{15} + minutes{59} + seconds{59};

    // The last argument fixes the time point for the date stamp, which keeps the test independent
    // of the clock.
    const Order order = Order::make(BSAction::Sell, "00878", "19.5", 300, MarketType::Odd, PriceType::Limit,
                                    TimeInForce::IOC, OrderType::DayTrade, "note \"1\"", last_second);
    // Starting from a default Order and setting each field in turn also checks that make leaves no
    // other field changed.
    Order expected;
    expected.oxtp = FunctionType::NewOrder;
    expected.market_type = MarketType::Odd;
    expected.sess = "1";
    expected.date = "20240102";
    expected.buy_sell = BSAction::Sell;
    expected.stock_no = "00878";
    expected.price_type = PriceType::Limit;
    expected.price = "19.5";
    expected.quantity = 300;
    expected.time_in_force = TimeInForce::IOC;
    expected.order_type = OrderType::DayTrade;
    // user_def is stored as given, with its inner quotes left as they are.
    expected.user_def = "note \"1\"";
    EXPECT_EQ(order, expected);

    const Order next_day = Order::make(BSAction::Buy, "2330", std::nullopt, 1000, MarketType::Common,
                                       PriceType::Market, TimeInForce::ROD, OrderType::Stock, std::nullopt,
                                       last_second + seconds{1});
    // Adding one second crosses local midnight, so the date moves on even though the UTC day is
    // still 2 January.
    EXPECT_EQ(next_day.date, "20240103");
}

// all_variants goes over every MarketType, so a new variant is covered here without editing the
// test.
TEST(OrderMake, SessionFollowsMarketType) {
    for (MarketType market_type : all_variants<MarketType>()) {
        SCOPED_TRACE(variant_name(market_type));
        const Order order = Order::make(BSAction::Buy, "2330", std::nullopt, 1, market_type, PriceType::Market,
                                        TimeInForce::ROD, OrderType::Stock, std::nullopt);
        std::optional<std::string> expected;
        // Only Odd and IntradayOdd set sess, to "1" and "0"; every other market leaves it empty.
        if (market_type == MarketType::Odd) expected = "1";
        if (market_type == MarketType::IntradayOdd) expected = "0";
        EXPECT_EQ(order.sess, expected);
        EXPECT_EQ(order.oxtp, FunctionType::NewOrder);
    }
}

// The log lines of the order operations print accounts and orders in one line each.
TEST(OrderTextForm, SingleLineOfOrdersAndAccounts) {
    Order odd;
    odd.market_type = MarketType::Odd;
    odd.sess = "1";
    odd.date = "20240102";
    odd.buy_sell = BSAction::Sell;
    odd.stock_no = "00878";
    odd.price = "19.5";
    odd.quantity = 300;
    odd.time_in_force = TimeInForce::IOC;
    odd.order_type = OrderType::DayTrade;
    odd.user_def = "備註\"1\"";
    // The one-line form prints fields in declaration order, writes optionals as Some(...) or None,
    // quotes strings with inner quotes escaped, and keeps non-ASCII text as it is.
    EXPECT_EQ(to_single_line(odd),
              R"(Order { oxtp: NewOrder, market_type: Odd, sess: Some("1"), date: "20240102", buy_sell: Sell, )"
              R"(stock_no: "00878", price_type: Limit, price: Some("19.5"), quantity: 300, time_in_force: IOC, )"
              R"(order_type: DayTrade, user_def: Some("備註\"1\"") })");

    // Fields left unset print their defaults: NewOrder, Common, Buy, ROD and Stock, with sess and
    // user_def as None.
    Order market;
    market.date = "20240102";
    market.stock_no = "2330";
    market.price_type = PriceType::Market;
    // A negative quantity prints as is, because the text form does no checking.
    market.quantity = -1000;
    const std::string market_text =
        R"(Order { oxtp: NewOrder, market_type: Common, sess: None, date: "20240102", buy_sell: Buy, )"
        R"(stock_no: "2330", price_type: Market, price: None, quantity: -1000, time_in_force: ROD, )"
        R"(order_type: Stock, user_def: None })";
    EXPECT_EQ(to_single_line(market), market_text);
    // A vector in SingleLine layout is the items' one-line texts joined by ", " inside brackets.
    EXPECT_EQ(value_text(std::vector<Order>{market, market}, Layout::SingleLine),
              "[" + market_text + ", " + market_text + "]");

    // The Account fields are set in order: branch_no, account, account_type, name.
    const Account account{"6460", "26", "stock", "王小明"};
    EXPECT_EQ(to_single_line(account), R"(Account { branch_no: "6460", account: "26", account_type: "stock", name: "王小明" })");
}

TEST(QuerySettlementsRequest, HoldsFixedCodesAndTheRange) {
    // make stores the range text as given in peri, next to two fixed codes.
    const auto request = QuerySettlementsRequest::make("3d");
    EXPECT_EQ(request.oxtp, "300");
    EXPECT_EQ(request.asac, "0");
    EXPECT_EQ(request.peri, "3d");
}

}  // namespace
}  // namespace sdk_core::records
