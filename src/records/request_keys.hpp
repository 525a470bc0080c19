// request_keys.hpp
//
// Wire keys that the change and cancel requests write into their parameter objects, and the
// writer of the keys that name the order such a request acts on.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace sdk_core::records {

inline constexpr std::string_view kKeyFunctionType = "_oxtp";
inline constexpr std::string_view kKeySeqNo = "txse";
inline constexpr std::string_view kKeyOrderNo = "comm";
inline constexpr std::string_view kKeyDate = "date";
inline constexpr std::string_view kKeyAssetType = "asty";
inline constexpr std::string_view kKeySymbol = "symb";
inline constexpr std::string_view kKeyNewPrice = "ttra";
inline constexpr std::string_view kKeyNewPriceType = "ttpt";
inline constexpr std::string_view kKeyNewQuantity = "ttva";

// The asset type every change and cancel request sends.
inline constexpr std::string_view kStockAssetType = "1";

// The order a change or cancel request acts on: "txse", "comm", "date", "asty" and "symb", all
// as JSON strings.
inline void write_order_keys(json::object_t& params, const std::string& seq_no, const std::string& order_no,
                             const std::string& date, const std::string& asset_type, const std::string& symbol) {
    params[std::string(kKeySeqNo)] = seq_no;
    params[std::string(kKeyOrderNo)] = order_no;
    params[std::string(kKeyDate)] = date;
    params[std::string(kKeyAssetType)] = asset_type;
    params[std::string(kKeySymbol)] = symbol;
}

}  // namespace sdk_core::records
