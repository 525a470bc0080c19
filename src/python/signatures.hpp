// signatures.hpp
//
// The parameter list of every callable of the module, in one place. A callable matches its
// arguments with Arguments<kSignature> (arguments.hpp) and reads parameter I with read<I, T>();
// the parameter's kind and class decide which Python values are accepted.
//
// Every parameter may be given by position or by keyword; the required ones come first.
#pragma once

#include "python/parameter.hpp"

namespace pymod::signatures {

// CoreSDK(url=None)
inline constexpr Parameter kCoreSdkNewParameters[] = {{"url", Kind::OptionalText}};
// The trailing number is how many leading parameters are required, so 0 here lets CoreSDK(),
// CoreSDK(None) and CoreSDK(url="...") all match.
inline constexpr Signature kCoreSdkNew{"CoreSDK", "__new__", kCoreSdkNewParameters, 0};

// The entry names are also the keywords Python callers may use, so renaming one changes the public
// call form as well as the error texts.
inline constexpr Parameter kLoginParameters[] = {
    {"personal_id", Kind::Text}, {"pass", Kind::Text}, {"cert_path", Kind::Text}, {"cert_pass", Kind::Text}};
// All 4 parameters are required and none is optional, so login with only three arguments fails
// matching before any SDK work starts.
inline constexpr Signature kLogin{"CoreSDK", "login", kLoginParameters, 4};

// This table is separate from kLoginParameters although its two entries are alike, so dma_login
// keeps exactly two parameters whatever is done to login's table.
inline constexpr Parameter kDmaLoginParameters[] = {{"personal_id", Kind::Text}, {"pass", Kind::Text}};
inline constexpr Signature kDmaLogin{"CoreSDK", "dma_login", kDmaLoginParameters, 2};

// logout, exchange_realtime_token and recover_event_data take no arguments (METH_NOARGS).
inline constexpr Signature kLogout{"CoreSDK", "logout", {}, 0};
// An empty parameter table with 0 required, the same shape as kLogout.
inline constexpr Signature kExchangeRealtimeToken{"CoreSDK", "exchange_realtime_token", {}, 0};
inline constexpr Signature kRecoverEventData{"CoreSDK", "recover_event_data", {}, 0};

// This single Kind::Any parameter is shared by the four set_on_* signatures below, so an edit here
// changes all four at once.
inline constexpr Parameter kCallbackParameters[] = {{"callback", Kind::Any}};
inline constexpr Signature kSetOnOrder{"CoreSDK", "set_on_order", kCallbackParameters, 1};
inline constexpr Signature kSetOnOrderChanged{"CoreSDK", "set_on_order_changed", kCallbackParameters, 1};
inline constexpr Signature kSetOnFilled{"CoreSDK", "set_on_filled", kCallbackParameters, 1};
inline constexpr Signature kSetOnEvent{"CoreSDK", "set_on_event", kCallbackParameters, 1};

// Order(buy_sell, symbol, quantity, market_type, price_type, time_in_force, order_type,
//       price=None, user_def=None)
inline constexpr Parameter kOrderNewParameters[] = {
    {"buy_sell", Kind::Enum, "BSAction"},
    {"symbol", Kind::Text},
    {"quantity", Kind::Int64},
    {"market_type", Kind::Enum, "MarketType"},
    {"price_type", Kind::Enum, "PriceType"},
    {"time_in_force", Kind::Enum, "TimeInForce"},
    {"order_type", Kind::Enum, "OrderType"},
    {"price", Kind::OptionalText},
    {"user_def", Kind::OptionalText},
};
// Seven parameters are required, buy_sell through order_type. The last two, price and user_def,
// are OptionalText and may be left out, so Order(BSAction.Buy, "2881", 1000, MarketType.Common,
// PriceType.Limit, TimeInForce.ROD, OrderType.Stock) matches with both of them absent.
inline constexpr Signature kOrderNew{"Order", "__new__", kOrderNewParameters, 7};

// Stock
inline constexpr Parameter kPlaceOrderParameters[] = {
    {"account", Kind::Account, "Account"}, {"py_order", Kind::Order, "Order"}, {"unblock", Kind::OptionalFlag}};
// With 2 required, unblock (OptionalFlag) may be omitted. The third field of an entry names the
// Python class the argument is checked against, here Account and Order.
inline constexpr Signature kPlaceOrder{"Stock", "place_order", kPlaceOrderParameters, 2};

// This table is shared by get_order_results, batch_order_lists and the six Accounting signatures
// at the end of this file.
inline constexpr Parameter kAccountOnlyParameters[] = {{"account", Kind::Account, "Account"}};
inline constexpr Signature kGetOrderResults{"Stock", "get_order_results", kAccountOnlyParameters, 1};
inline constexpr Signature kBatchOrderLists{"Stock", "batch_order_lists", kAccountOnlyParameters, 1};

inline constexpr Parameter kCancelOrderParameters[] = {
    {"account", Kind::Account, "Account"}, {"order_res", Kind::Record, "OrderResult"}, {"unblock", Kind::OptionalFlag}};
// Here order_res is a Kind::Record of class OrderResult. modify_price and modify_quantity reuse
// the same keyword name with their own record classes.
inline constexpr Signature kCancelOrder{"Stock", "cancel_order", kCancelOrderParameters, 2};

inline constexpr Parameter kModifyPriceParameters[] = {
    {"account", Kind::Account, "Account"}, {"order_res", Kind::Record, "ModifyPrice"}, {"unblock", Kind::OptionalFlag}};
inline constexpr Signature kModifyPrice{"Stock", "modify_price", kModifyPriceParameters, 2};

inline constexpr Parameter kModifyQuantityParameters[] = {
    {"account", Kind::Account, "Account"}, {"order_res", Kind::Record, "ModifyQuantity"}, {"unblock", Kind::OptionalFlag}};
inline constexpr Signature kModifyQuantity{"Stock", "modify_quantity", kModifyQuantityParameters, 2};

inline constexpr Parameter kOrderHistoryParameters[] = {
    {"account", Kind::Account, "Account"}, {"start_date", Kind::Text}, {"end_date", Kind::OptionalText}};
// start_date is Text and counted among the 2 required. In filled_history both dates are optional
// and only account is required.
inline constexpr Signature kOrderHistory{"Stock", "order_history", kOrderHistoryParameters, 2};

inline constexpr Parameter kFilledHistoryParameters[] = {
    {"account", Kind::Account, "Account"}, {"start_date", Kind::OptionalText}, {"end_date", Kind::OptionalText}};
inline constexpr Signature kFilledHistory{"Stock", "filled_history", kFilledHistoryParameters, 1};

inline constexpr Parameter kMakeModifyPriceObjParameters[] = {
    {"order", Kind::Record, "OrderResult"}, {"price", Kind::OptionalText}, {"price_type", Kind::OptionalEnum, "PriceType"}};
// Both price and price_type are optional, so only order is required and
// make_modify_price_obj(order_result) alone matches.
inline constexpr Signature kMakeModifyPriceObj{"Stock", "make_modify_price_obj", kMakeModifyPriceObjParameters, 1};

inline constexpr Parameter kMakeModifyQuantityObjParameters[] = {
    {"order", Kind::Record, "OrderResult"}, {"quantity", Kind::Int64}};
inline constexpr Signature kMakeModifyQuantityObj{"Stock", "make_modify_quantity_obj", kMakeModifyQuantityObjParameters, 2};

inline constexpr Parameter kBatchPlaceOrderParameters[] = {
    {"account", Kind::Account, "Account"}, {"orders", Kind::Sequence, "Order"}};
inline constexpr Signature kBatchPlaceOrder{"Stock", "batch_place_order", kBatchPlaceOrderParameters, 2};

inline constexpr Parameter kBatchModifyQuantityParameters[] = {
    {"account", Kind::Account, "Account"}, {"orders", Kind::Sequence, "ModifyQuantity"}};
inline constexpr Signature kBatchModifyQuantity{"Stock", "batch_modify_quantity", kBatchModifyQuantityParameters, 2};

inline constexpr Parameter kBatchModifyPriceParameters[] = {
    {"account", Kind::Account, "Account"}, {"orders", Kind::Sequence, "ModifyPrice"}};
inline constexpr Signature kBatchModifyPrice{"Stock", "batch_modify_price", kBatchModifyPriceParameters, 2};

inline constexpr Parameter kBatchCancelOrderParameters[] = {
    {"account", Kind::Account, "Account"}, {"orders", Kind::Sequence, "OrderResult"}};
inline constexpr Signature kBatchCancelOrder{"Stock", "batch_cancel_order", kBatchCancelOrderParameters, 2};

inline constexpr Parameter kBatchOrderDetailParameters[] = {
    {"account", Kind::Account, "Account"}, {"batch", Kind::Record, "BatchResult"}};
inline constexpr Signature kBatchOrderDetail{"Stock", "batch_order_detail", kBatchOrderDetailParameters, 2};

// This table is shared by margin_quota and daytrade_and_stock_info, which both take an account and
// a symbol.
inline constexpr Parameter kSymbolQueryParameters[] = {{"account", Kind::Account, "Account"}, {"symbol", Kind::Text}};
inline constexpr Signature kMarginQuota{"Stock", "margin_quota", kSymbolQueryParameters, 2};
inline constexpr Signature kDaytradeAndStockInfo{"Stock", "daytrade_and_stock_info", kSymbolQueryParameters, 2};

// Accounting
inline constexpr Parameter kQuerySettlementParameters[] = {{"account", Kind::Account, "Account"}, {"range", Kind::Text}};
// range is plain Text, so this table fixes no set of accepted values for it.
inline constexpr Signature kQuerySettlement{"Accounting", "query_settlement", kQuerySettlementParameters, 2};

// These reuse the Stock account-only table, and only the class field differs, which puts each
// method on the Accounting class.
inline constexpr Signature kInventories{"Accounting", "inventories", kAccountOnlyParameters, 1};
inline constexpr Signature kUnrealizedGainsAndLoses{"Accounting", "unrealized_gains_and_loses", kAccountOnlyParameters, 1};
inline constexpr Signature kRealizedGainsAndLoses{"Accounting", "realized_gains_and_loses", kAccountOnlyParameters, 1};
inline constexpr Signature kRealizedGainsAndLosesSummary{"Accounting", "realized_gains_and_loses_summary", kAccountOnlyParameters, 1};
inline constexpr Signature kMaintenance{"Accounting", "maintenance", kAccountOnlyParameters, 1};
inline constexpr Signature kBankRemain{"Accounting", "bank_remain", kAccountOnlyParameters, 1};

}  // namespace pymod::signatures
