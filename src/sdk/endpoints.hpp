// endpoints.hpp
//
// The network addresses the SDK uses when the caller gives none. The broker's production
// hosts are not part of this code base: each default names a host under the reserved
// ".invalid" domain, which never resolves, so a default can never reach a real machine by
// accident. Deployments pass the gateway URL to the SDK constructor.
//
// Thread safety: constants.
#pragma once

#include <string_view>

namespace sdk_core {

// The trading gateway's WebSocket endpoint, used when the constructor is given no URL.
inline constexpr std::string_view kDefaultGatewayUrl = "wss://gateway.zelvo.invalid/TASP/XCPXWS";

// The host of the market-data service that exchanges a gateway token for an API key (HTTPS).
inline constexpr std::string_view kMarketDataHost = "marketdata.zelvo.invalid";

}  // namespace sdk_core
