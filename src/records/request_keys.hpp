// request_keys.hpp
//
// Wire keys that the change and cancel requests write into their parameter objects.
#pragma once

#include <string_view>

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

}  // namespace sdk_core::records
