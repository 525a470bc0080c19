// request_keys.hpp
//
// What the request records of every layer share: the key of the request kind, which the new
// order, the cancel request, the request defaults, the queries and the batches all send, and the
// order reports carry back; and the asset type the change and cancel requests send.
#pragma once

#include <string_view>

namespace sdk_core::records {

inline constexpr std::string_view kKeyRequestKind = "_oxtp";

// The asset type every change and cancel request sends.
inline constexpr std::string_view kStockAssetType = "1";

}  // namespace sdk_core::records
