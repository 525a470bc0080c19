/*
 * Maps the trading enums to and from their codes. Reply integers go through one CodeTable per
 * readable enum and the shared parse_code, which logs an info record for codes that fall to
 * UnSupported or UnDefined; the public parse_* readers only choose the table. Requests go the
 * other way through wire_code, while variant_name gives the declared name. all_variants hands out
 * fixed arrays, so those arrays, the switches and the enum declarations must change together.
 */
#include "records/enums.hpp"

#include <array>

#include "core/log.hpp"
#include "core/number_format.hpp"

namespace sdk_core::records {
namespace {

// The log target under which parse_code files its records for unsupported or unknown codes.
constexpr std::string_view kModelsTarget = "sdk_core::zelvo::models";

// How an integer code of a reply maps onto an enum.
template <class E>
struct CodeTable;

// Codes 3, 11, 12, 101 and 102 give UnSupported; any other unlisted code, negative or huge ones
// included, gives UnDefined.
template <>
struct CodeTable<BSAction> {
    static constexpr std::string_view enum_name = "BSAction";
    static BSAction from_code(std::int64_t code) noexcept {
        switch (code) {
        case 1: return BSAction::Buy;
        case 2: return BSAction::Sell;
        case 3: case 11: case 12: case 101: case 102: return BSAction::UnSupported;
        default: return BSAction::UnDefined;
        }
    }
};

// Codes step by ten: 0, 10 and 20 read as ROD, FOK and IOC, the same texts wire_code writes, and
// only 100 is UnSupported.
template <>
struct CodeTable<TimeInForce> {
    static constexpr std::string_view enum_name = "TimeInForce";
    static TimeInForce from_code(std::int64_t code) noexcept {
        switch (code) {
        case 0: return TimeInForce::ROD;
        case 10: return TimeInForce::FOK;
        case 20: return TimeInForce::IOC;
        case 100: return TimeInForce::UnSupported;
        default: return TimeInForce::UnDefined;
        }
    }
};

// Codes are not in position order: 6 is SBL and 10 DayTrade, while 5, 13 and 14 are UnSupported;
// e.g. 5 gives UnSupported, 7 UnDefined.
template <>
struct CodeTable<OrderType> {
    static constexpr std::string_view enum_name = "OrderType";
    static OrderType from_code(std::int64_t code) noexcept {
        switch (code) {
        case 0: return OrderType::Stock;
        case 3: return OrderType::Margin;
        case 4: return OrderType::Short;
        case 6: return OrderType::SBL;
        case 10: return OrderType::DayTrade;
        case 5: case 13: case 14: return OrderType::UnSupported;
        default: return OrderType::UnDefined;
        }
    }
};

// Market is 10 though it is the second variant, and LimitUp and LimitDown are 1 and 2, so a code
// is not its position; 15, 40 and 41 are UnSupported.
template <>
struct CodeTable<PriceType> {
    static constexpr std::string_view enum_name = "PriceType";
    static PriceType from_code(std::int64_t code) noexcept {
        switch (code) {
        case 0: return PriceType::Limit;
        case 10: return PriceType::Market;
        case 1: return PriceType::LimitUp;
        case 2: return PriceType::LimitDown;
        case 21: return PriceType::Reference;
        case 15: case 40: case 41: return PriceType::UnSupported;
        default: return PriceType::UnDefined;
        }
    }
};

// The table is consulted only after read_i64 yields a code, so a non-integer value fails there and
// writes no log record.
template <class E>
DecodeResult<E> parse_code(const json& value) {
    ASSIGN_OR_RETURN(std::int64_t code, read_i64(value));
    E variant = CodeTable<E>::from_code(code);
    // The two messages differ in case ("UnSupported" but "Undefined"); both are the system's own.
    if (variant == E::UnSupported) {
        SDK_INFO(kModelsTarget, "{}, parse {} UnSupported Enum", code, CodeTable<E>::enum_name);
    } else if (variant == E::UnDefined) {
        SDK_INFO(kModelsTarget, "{}, parse {} Undefined Enum", code, CodeTable<E>::enum_name);
    }
    return variant;
}

// Null is tested before reading, so it yields an empty optional without reaching read_i64 or the
// log; any other value, a string included, takes the required path and its failure.
template <class E>
DecodeResult<std::optional<E>> parse_code_opt(const json& value) {
    if (value.is_null()) return std::optional<E>{};
    ASSIGN_OR_RETURN(E variant, parse_code<E>(value));
    return std::optional<E>{variant};
}

}  // namespace

// Each switch lists every variant, so the trailing empty return is reached only for a value
// outside the declared variants, such as one cast from an out-of-range integer.
std::string_view variant_name(BSAction e) noexcept {
    switch (e) {
    case BSAction::Buy: return "Buy";
    case BSAction::Sell: return "Sell";
    case BSAction::UnSupported: return "UnSupported";
    case BSAction::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view variant_name(TimeInForce e) noexcept {
    switch (e) {
    case TimeInForce::ROD: return "ROD";
    case TimeInForce::FOK: return "FOK";
    case TimeInForce::IOC: return "IOC";
    case TimeInForce::UnSupported: return "UnSupported";
    case TimeInForce::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view variant_name(OrderType e) noexcept {
    switch (e) {
    case OrderType::Stock: return "Stock";
    case OrderType::Margin: return "Margin";
    case OrderType::Short: return "Short";
    case OrderType::SBL: return "SBL";
    case OrderType::DayTrade: return "DayTrade";
    case OrderType::UnSupported: return "UnSupported";
    case OrderType::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view variant_name(PriceType e) noexcept {
    switch (e) {
    case PriceType::Limit: return "Limit";
    case PriceType::Market: return "Market";
    case PriceType::LimitUp: return "LimitUp";
    case PriceType::LimitDown: return "LimitDown";
    case PriceType::Reference: return "Reference";
    case PriceType::UnSupported: return "UnSupported";
    case PriceType::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view variant_name(MarketType e) noexcept {
    switch (e) {
    case MarketType::Common: return "Common";
    case MarketType::Fixing: return "Fixing";
    case MarketType::Odd: return "Odd";
    case MarketType::IntradayOdd: return "IntradayOdd";
    case MarketType::Emg: return "Emg";
    case MarketType::EmgOdd: return "EmgOdd";
    case MarketType::UnSupported: return "UnSupported";
    case MarketType::UnDefined: return "UnDefined";
    }
    return {};
}

// These names are debug text only; a request carries the code from wire_code.
std::string_view variant_name(FunctionType e) noexcept {
    switch (e) {
    case FunctionType::NewOrder: return "NewOrder";
    case FunctionType::ModifyPrice: return "ModifyPrice";
    case FunctionType::ModifyQuantity: return "ModifyQuantity";
    case FunctionType::CancelOrder: return "CancelOrder";
    case FunctionType::BatchOrderList: return "BatchOrderList";
    case FunctionType::BatchOrderDetail: return "BatchOrderDetail";
    case FunctionType::UnSupported: return "UnSupported";
    case FunctionType::UnDefined: return "UnDefined";
    }
    return {};
}

// Buy and Sell write "1" and "2", the same numbers CodeTable<BSAction> reads; the two catch-all
// variants write their names instead of a number.
std::string_view wire_code(BSAction e) noexcept {
    switch (e) {
    case BSAction::Buy: return "1";
    case BSAction::Sell: return "2";
    case BSAction::UnSupported: return "UnSupported";
    case BSAction::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view wire_code(TimeInForce e) noexcept {
    switch (e) {
    case TimeInForce::ROD: return "0";
    case TimeInForce::FOK: return "10";
    case TimeInForce::IOC: return "20";
    case TimeInForce::UnSupported: return "UnSupported";
    case TimeInForce::UnDefined: return "UnDefined";
    }
    return {};
}

// For every handled variant this is the inverse of CodeTable<OrderType>::from_code, e.g. SBL
// writes "6" and code 6 reads back as SBL, so a change to one side needs the other.
std::string_view wire_code(OrderType e) noexcept {
    switch (e) {
    case OrderType::Stock: return "0";
    case OrderType::Margin: return "3";
    case OrderType::Short: return "4";
    case OrderType::SBL: return "6";
    case OrderType::DayTrade: return "10";
    case OrderType::UnSupported: return "UnSupported";
    case OrderType::UnDefined: return "UnDefined";
    }
    return {};
}

std::string_view wire_code(PriceType e) noexcept {
    switch (e) {
    case PriceType::Limit: return "0";
    case PriceType::Market: return "10";
    case PriceType::LimitUp: return "1";
    case PriceType::LimitDown: return "2";
    case PriceType::Reference: return "21";
    case PriceType::UnSupported: return "UnSupported";
    case PriceType::UnDefined: return "UnDefined";
    }
    return {};
}

// No CodeTable exists for MarketType, and none could invert this switch: "20" alone does not tell
// Odd, IntradayOdd and EmgOdd apart.
std::string_view wire_code(MarketType e) noexcept {
    switch (e) {
    case MarketType::Common: return "0";
    case MarketType::Fixing: return "30";
    case MarketType::Odd: return "20";
    case MarketType::IntradayOdd: return "20";
    case MarketType::Emg: return "0";
    case MarketType::EmgOdd: return "20";
    case MarketType::UnSupported: return "UnSupported";
    case MarketType::UnDefined: return "UnDefined";
    }
    return {};
}

// Codes do not follow position: BatchOrderList writes "120" and BatchOrderDetail "100";
// CancelOrder's "30" is what a cancel request sends as its kind.
std::string_view wire_code(FunctionType e) noexcept {
    switch (e) {
    case FunctionType::NewOrder: return "0";
    case FunctionType::ModifyPrice: return "15";
    case FunctionType::ModifyQuantity: return "20";
    case FunctionType::CancelOrder: return "30";
    case FunctionType::BatchOrderList: return "120";
    case FunctionType::BatchOrderDetail: return "100";
    case FunctionType::UnSupported: return "UnSupported";
    case FunctionType::UnDefined: return "UnDefined";
    }
    return {};
}

namespace {
// Each array lists its enum's variants in declaration order, and all_variants returns it as the
// complete set, so a variant added to an enum must be added here too.
constexpr std::array kBSActions{BSAction::Buy, BSAction::Sell, BSAction::UnSupported, BSAction::UnDefined};
constexpr std::array kTimesInForce{TimeInForce::ROD, TimeInForce::FOK, TimeInForce::IOC, TimeInForce::UnSupported,
                                   TimeInForce::UnDefined};
constexpr std::array kOrderTypes{OrderType::Stock,    OrderType::Margin,      OrderType::Short,    OrderType::SBL,
                                 OrderType::DayTrade, OrderType::UnSupported, OrderType::UnDefined};
constexpr std::array kPriceTypes{PriceType::Limit,     PriceType::Market,      PriceType::LimitUp,  PriceType::LimitDown,
                                 PriceType::Reference, PriceType::UnSupported, PriceType::UnDefined};
constexpr std::array kMarketTypes{MarketType::Common, MarketType::Fixing,      MarketType::Odd,
                                  MarketType::IntradayOdd, MarketType::Emg,    MarketType::EmgOdd,
                                  MarketType::UnSupported, MarketType::UnDefined};
constexpr std::array kFunctionTypes{FunctionType::NewOrder,       FunctionType::ModifyPrice,
                                    FunctionType::ModifyQuantity, FunctionType::CancelOrder,
                                    FunctionType::BatchOrderList, FunctionType::BatchOrderDetail,
                                    FunctionType::UnSupported,    FunctionType::UnDefined};
}  // namespace

// Each returns a span over a namespace-scope constexpr array, so the span stays valid for the
// whole program.
template <> std::span<const BSAction> all_variants<BSAction>() noexcept { return kBSActions; }
template <> std::span<const TimeInForce> all_variants<TimeInForce>() noexcept { return kTimesInForce; }
template <> std::span<const OrderType> all_variants<OrderType>() noexcept { return kOrderTypes; }
template <> std::span<const PriceType> all_variants<PriceType>() noexcept { return kPriceTypes; }
template <> std::span<const MarketType> all_variants<MarketType>() noexcept { return kMarketTypes; }
template <> std::span<const FunctionType> all_variants<FunctionType>() noexcept { return kFunctionTypes; }

// Thin wrappers that fix the enum type; BSAction and OrderType have required and optional forms,
// PriceType and TimeInForce only optional ones.
DecodeResult<BSAction> parse_bs_action(const json& value) { return parse_code<BSAction>(value); }
DecodeResult<std::optional<BSAction>> parse_bs_action_opt(const json& value) { return parse_code_opt<BSAction>(value); }
DecodeResult<OrderType> parse_order_type(const json& value) { return parse_code<OrderType>(value); }
DecodeResult<std::optional<OrderType>> parse_order_type_opt(const json& value) {
    return parse_code_opt<OrderType>(value);
}
DecodeResult<std::optional<PriceType>> parse_price_type_opt(const json& value) {
    return parse_code_opt<PriceType>(value);
}
DecodeResult<std::optional<TimeInForce>> parse_time_in_force_opt(const json& value) {
    return parse_code_opt<TimeInForce>(value);
}

// Reads through read_f64, so 6460 and 6460.0 arrive as the same double and format_plain gives one
// text for both.
DecodeResult<std::string> number_to_string(const json& value) {
    ASSIGN_OR_RETURN(double number, read_f64(value));
    return format_plain(number);
}

}  // namespace sdk_core::records
