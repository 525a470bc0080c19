// enums.hpp
//
// The trading enums: buy or sell, time in force, order type, price type, market and request
// kind. Each variant's position (its underlying value) is part of the contract: the Python
// classes expose it as the integer value. Every enum ends in UnSupported (a code the gateway
// uses that we do not handle) and UnDefined (a code we do not know).
//
// Writing: `wire_code(e)` is the code text a request body sends, always as a JSON string;
// UnSupported and UnDefined are sent as their names (order checks keep them out of new orders).
// Reading: reply codes are accepted only as JSON integers in the signed 64-bit range. An unknown
// code is not a failure: it yields UnSupported or UnDefined and leaves an info record under
// "sdk_core::zelvo::models".
//
// `variant_name(e)` is the debug text (log lines, record text forms); `fmt::format("{}", e)`
// prints the same.
//
// Thread safety: pure functions (the readers may write log records).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

#include "core/json.hpp"

namespace sdk_core::records {

enum class BSAction : std::uint8_t { Buy, Sell, UnSupported, UnDefined };

enum class TimeInForce : std::uint8_t { ROD, FOK, IOC, UnSupported, UnDefined };

enum class OrderType : std::uint8_t { Stock, Margin, Short, SBL, DayTrade, UnSupported, UnDefined };

enum class PriceType : std::uint8_t { Limit, Market, LimitUp, LimitDown, Reference, UnSupported, UnDefined };

// Never read from a reply: order records derive it from several keys. Its code is the
// trading-unit code sent under "lino" (Odd, IntradayOdd and EmgOdd share "20"; Common and Emg
// share "0").
enum class MarketType : std::uint8_t { Common, Fixing, Odd, IntradayOdd, Emg, EmgOdd, UnSupported, UnDefined };

// The request kind of order records, sent as "_oxtp"; never read from a reply.
enum class FunctionType : std::uint8_t {
    NewOrder,
    ModifyPrice,
    ModifyQuantity,
    CancelOrder,
    BatchOrderList,
    BatchOrderDetail,
    UnSupported,
    UnDefined,
};

// The variant name, as in the enum declaration ("Buy", "IntradayOdd", "BatchOrderDetail").
std::string_view variant_name(BSAction e) noexcept;
std::string_view variant_name(TimeInForce e) noexcept;
std::string_view variant_name(OrderType e) noexcept;
std::string_view variant_name(PriceType e) noexcept;
std::string_view variant_name(MarketType e) noexcept;
std::string_view variant_name(FunctionType e) noexcept;

// The code a request body writes, as a JSON string ("1", "20", "UnSupported").
std::string_view wire_code(BSAction e) noexcept;
std::string_view wire_code(TimeInForce e) noexcept;
std::string_view wire_code(OrderType e) noexcept;
std::string_view wire_code(PriceType e) noexcept;
std::string_view wire_code(MarketType e) noexcept;
std::string_view wire_code(FunctionType e) noexcept;

// Every variant in position order.
template <class E>
std::span<const E> all_variants() noexcept;
template <> std::span<const BSAction> all_variants<BSAction>() noexcept;
template <> std::span<const TimeInForce> all_variants<TimeInForce>() noexcept;
template <> std::span<const OrderType> all_variants<OrderType>() noexcept;
template <> std::span<const PriceType> all_variants<PriceType>() noexcept;
template <> std::span<const MarketType> all_variants<MarketType>() noexcept;
template <> std::span<const FunctionType> all_variants<FunctionType>() noexcept;

// Reply code readers. The required forms fail on anything but a JSON integer in the signed
// 64-bit range ("invalid type: string \"1\", expected i64"); the optional forms give none for
// JSON null, without a log record.
[[nodiscard]] DecodeResult<BSAction> parse_bs_action(const json& value);
[[nodiscard]] DecodeResult<std::optional<BSAction>> parse_bs_action_opt(const json& value);
[[nodiscard]] DecodeResult<OrderType> parse_order_type(const json& value);
[[nodiscard]] DecodeResult<std::optional<OrderType>> parse_order_type_opt(const json& value);
[[nodiscard]] DecodeResult<std::optional<PriceType>> parse_price_type_opt(const json& value);
[[nodiscard]] DecodeResult<std::optional<TimeInForce>> parse_time_in_force_opt(const json& value);

// A JSON number of a reply (a branch code, for example) as its shortest plain decimal text:
// 6460 and 6460.0 give "6460", 1e-7 gives "0.0000001". Anything but a number fails
// ("invalid type: ..., expected f64").
[[nodiscard]] DecodeResult<std::string> number_to_string(const json& value);

template <class E>
concept TradingEnum = std::is_enum_v<E> && requires(E e) {
    { variant_name(e) } -> std::same_as<std::string_view>;
};

}  // namespace sdk_core::records

// Lets fmt print a trading enum as its variant name.
template <sdk_core::records::TradingEnum E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(E e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(variant_name(e), ctx);
    }
};
