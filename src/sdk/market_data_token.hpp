// market_data_token.hpp
//
// The market-data service's key exchange: a token issued by the gateway is POSTed as
// {"payload": token} to the service, which answers {"apiKey": key}.
//
// Where the service is and what it is trusted by form one configuration point, the
// `MarketDataEndpoint` in force: by default the production host on port 443, verified against
// the system's public root bundle read from its file. That file is named explicitly because
// OpenSSL's default verify paths follow SSL_CERT_FILE, which is the gateway's trust setting and
// must not decide whom the market-data key is handed to. Tests point the endpoint at the
// gateway simulator's HTTPS service and its test CA.
//
// The token and the key are credentials: nothing here logs them, and no error text holds them.
//
// Thread safety: the endpoint in force is guarded by its own mutex (taken only for a copy), so
// every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sdk_core {

// The path of the key exchange on the market-data service.
inline constexpr std::string_view kMarketDataKeyPath = "/marketdata/v1.0/zelvo/auth/api-keys";

struct MarketDataEndpoint {
    std::string host;        // DNS name or IP address, checked against the server certificate
    std::uint16_t port = 443;
    std::string roots_file;  // PEM file of the only roots the service's certificate may chain to

    bool operator==(const MarketDataEndpoint&) const = default;
};

// The production endpoint: kMarketDataHost, port 443, the system's public root bundle (the
// OpenSSL build's default certificate file, whatever SSL_CERT_FILE says).
MarketDataEndpoint default_market_data_endpoint();

// The endpoint in force: the last one set, else the production endpoint.
MarketDataEndpoint market_data_endpoint();
// Replaces the endpoint in force for every SDK object of the process.
void set_market_data_endpoint(MarketDataEndpoint endpoint);
// Back to the production endpoint.
void reset_market_data_endpoint();

// A market-data reply body that is not JSON. Display text: "Failed to read JSON: " and the JSON
// reader's message (which says where reading stopped, never what the body held).
struct JsonReadError {
    std::string message;
};
std::string display_text(const JsonReadError& e);
std::string debug_text(const JsonReadError& e);

// Exchanges `token` for the service's API key at `endpoint`. Errors: RealtimeError (SdkError)
// with the HTTPS client's text when the request cannot be made or completed or the status is
// 400 or above; JsonReadError for a body that is not JSON; RealtimeError saying so for a body
// without a text member "apiKey".
[[nodiscard]] Result<std::string> exchange_token_for_api_key(std::string_view token,
                                                            const MarketDataEndpoint& endpoint);

}  // namespace sdk_core
