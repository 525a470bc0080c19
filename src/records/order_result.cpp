/*
 * Converts decoded order records into OrderResult. deserialize decodes the wire record through its
 * field table and passes it to from_hidden. from_hidden derives the market type through
 * market_type_from_codes, moves the texts across and settles the two-key fallbacks.
 * read_order_result_list repeats deserialize over an array. market_type_from_codes consults a
 * first-match code table and then lets the market text override the table's type.
 */
#include "records/order_result.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/log.hpp"
#include "records/decode.hpp"

namespace sdk_core::records {
namespace {

// The emerging-market text of "mark"; it overrides whatever the code table gave.
constexpr std::string_view kEmergingMarket = "TAIEMG";
// The trading-unit code that the table also gives Odd and IntradayOdd; under the emerging-market
// text it selects EmgOdd, and any other unit selects Emg.
constexpr std::int32_t kOddLotUnit = 20;

template <std::size_t N>
bool is_one_of(std::int32_t value, const std::array<std::int32_t, N>& set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The outcome only decides which info record the caller writes; the type itself travels in
// RuleResult.type.
enum class RuleOutcome { Named, Unsupported, Undefined };

struct RuleResult {
    MarketType type;
    RuleOutcome outcome;
};

// The first row whose conditions hold wins.
RuleResult market_type_by_table(std::int32_t domain, std::int32_t unit, std::int32_t session) {
    constexpr std::array<std::int32_t, 4> kUnsupportedSessions{50, 60, 61, 62};
    constexpr std::array<std::int32_t, 6> kUnsupportedDomesticUnits{10, 40, 50, 60, 70, 80};
    constexpr std::array<std::int32_t, 2> kUnsupportedForeignUnits{11, 12};

    if (domain == 1 && unit == 0 && session == 0) return {MarketType::Common, RuleOutcome::Named};
    if (domain == 1 && unit == 30 && session == 0) return {MarketType::Fixing, RuleOutcome::Named};
    if (domain == 1 && unit == 20 && session == 1) return {MarketType::Odd, RuleOutcome::Named};
    if (domain == 1 && unit == 20 && session == 0) return {MarketType::IntradayOdd, RuleOutcome::Named};
    // This is reached only when no named row matched, so domain 1, unit 0, session 50 is
    // UnSupported while domain 1, unit 20, session 1 stays Odd. Domain 3, unit 0, session 0
    // matches no row and is UnDefined.
    if (is_one_of(session, kUnsupportedSessions)) return {MarketType::UnSupported, RuleOutcome::Unsupported};
    if (domain == 1 && is_one_of(unit, kUnsupportedDomesticUnits))
        return {MarketType::UnSupported, RuleOutcome::Unsupported};
    if (domain == 2 && is_one_of(unit, kUnsupportedForeignUnits))
        return {MarketType::UnSupported, RuleOutcome::Unsupported};
    return {MarketType::UnDefined, RuleOutcome::Undefined};
}

}  // namespace

MarketType market_type_from_codes(std::int32_t domain, std::int32_t trading_unit, std::int32_t session,
                                  const std::optional<std::string>& market) {
    RuleResult by_table = market_type_by_table(domain, trading_unit, session);
    switch (by_table.outcome) {
    case RuleOutcome::Named: break;
    case RuleOutcome::Unsupported:
        SDK_INFO(kOrderResultLogTarget, "unsupported MarketType. domn={}, lino={}, sess={}", domain, trading_unit,
                 session);
        break;
    case RuleOutcome::Undefined:
        SDK_INFO(kOrderResultLogTarget, "undefined MarketType. domn={}, lino={}, sess={}", domain, trading_unit,
                 session);
        break;
    }
    // The record above follows the table, not the type returned. Domain 1, unit 0, session 50 with
    // "TAIEMG" writes the unsupported record yet returns Emg, and a named row with that text
    // returns Emg or EmgOdd without writing a record.
    if (market && *market == kEmergingMarket) {
        return trading_unit == kOddLotUnit ? MarketType::EmgOdd : MarketType::Emg;
    }
    return by_table.type;
}

OrderResult OrderResult::from_hidden(OrderResultHidden hidden) {
    OrderResult result;
    // This must run before hidden.market is moved out below, because it reads that value.
    result.market_type = market_type_from_codes(hidden.domain, hidden.trading_unit, hidden.session, hidden.market);
    result.function_type = hidden.function_type;
    result.date = std::move(hidden.date);
    result.seq_no = std::move(hidden.seq_no);
    result.branch_no = std::move(hidden.branch_no);
    result.account = std::move(hidden.account);
    result.order_no = std::move(hidden.order_no);
    result.asset_type = hidden.asset_type;
    result.market = std::move(hidden.market);
    result.stock_no = std::move(hidden.stock_no);
    result.buy_sell = hidden.buy_sell;
    result.price_type = hidden.price_type;
    result.price = hidden.price;
    result.quantity = hidden.quantity;
    result.time_in_force = hidden.time_in_force;
    result.order_type = hidden.order_type;
    // Comparing an absent optional with 0 gives false, so a missing status is not a pre-order.
    result.is_pre_order = hidden.status == 0;
    result.status = hidden.status;
    result.after_price_type = hidden.after_price_type;
    result.after_price = hidden.after_price;
    result.unit = hidden.unit;
    result.after_qty = hidden.after_qty;
    result.filled_qty = hidden.filled_qty;
    result.filled_money = hidden.filled_money;
    result.before_qty = hidden.before_qty;
    result.before_price = hidden.before_price;
    result.user_def = std::move(hidden.user_def);
    // When neither key is present, last_time stays the empty string.
    if (hidden.last_time) {
        result.last_time = std::move(*hidden.last_time);
    } else if (hidden.last_time_fallback) {
        result.last_time = std::move(*hidden.last_time_fallback);
    }
    // "txec" is taken whenever it is present, even as empty text. Only its absence falls back to
    // "ttec", which may itself be absent.
    result.error_message =
        hidden.error_message ? std::move(hidden.error_message) : std::move(hidden.error_message_fallback);
    return result;
}

DecodeResult<OrderResult> OrderResult::deserialize(const json& value) {
    ASSIGN_OR_RETURN(OrderResultHidden hidden, decode<OrderResultHidden>(value));
    return from_hidden(std::move(hidden));
}

DecodeResult<std::vector<OrderResult>> read_order_result_list(const json& value) {
    if (!value.is_array()) return fail(DecodeError::invalid_type(value, kExpectSequence));
    std::vector<OrderResult> orders;
    // The first element that fails ends the loop, and the orders already decoded are dropped.
    orders.reserve(value.size());
    for (const json& element : value) {
        ASSIGN_OR_RETURN(OrderResult order, OrderResult::deserialize(element));
        orders.push_back(std::move(order));
    }
    return orders;
}

}  // namespace sdk_core::records
