/*
 * Exchanges a gateway token for a market-data API key over HTTPS, against an endpoint chosen
 * process-wide. A function-local setting holds an optional override behind its own mutex;
 * market_data_endpoint copies it out, or builds the default from kMarketDataHost, port 443 and
 * OpenSSL's default certificate file. exchange_token_for_api_key builds one POST from the endpoint
 * and sends it. It then turns a transport failure, a status of 400 or above, an unreadable body or
 * a missing text "apiKey" into errors. read_json checks syntax with check_json_document before the
 * value library parses the body.
 */
#include "sdk/market_data_token.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include <openssl/x509.h>

#include "core/json.hpp"
#include "core/json_syntax.hpp"
#include "records/errors.hpp"
#include "sdk/endpoints.hpp"
#include "transport/https_client.hpp"

namespace sdk_core {
namespace {

constexpr std::string_view kKeyPayload = "payload";
constexpr std::string_view kKeyApiKey = "apiKey";
constexpr std::string_view kJsonContentType = "application/json";
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kTotalTimeout = std::chrono::seconds(30);

// Failure texts of the exchange itself (inside RealtimeError).
std::string status_text(const transport::HttpsPost& request, const transport::HttpsResponse& response) {
    // With status 503 and reason "Service Unavailable" the text ends "answered HTTP status 503
    // Service Unavailable"; an empty reason adds nothing after the number.
    std::string text = "POST " + transport::https_url_text(request) + " answered HTTP status " +
                       std::to_string(response.status);
    if (!response.reason.empty()) text += " " + response.reason;
    return text;
}
constexpr std::string_view kNoApiKeyText = "the market-data reply holds no text \"apiKey\"";

struct EndpointSetting {
    std::mutex mutex;
    std::optional<MarketDataEndpoint> endpoint;  // absent: the production endpoint
};
EndpointSetting& endpoint_setting() {
    // A function-local static is initialised once, on first use, even when threads call this
    // concurrently.
    static EndpointSetting setting;
    return setting;
}

// The body read as one JSON value, or the reader's message: where and why reading stopped,
// never what the body held.
Result<json, JsonReadError> read_json(const std::string& text) {
    // The syntax checker runs first, so malformed JSON is reported with its message and the value
    // library's parser only sees well-formed text.
    if (auto checked = check_json_document(text); !checked) return fail(JsonReadError{display_text(checked.error())});
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // Well-formed JSON that the value library still refuses (text that is not UTF-8): its
        // message without the bytes it quotes.
        std::string message = e.what();
        // With a message such as "[json.exception.parse_error.316] x", the erase leaves "x";
        // without the "[json.exception." prefix or "] " the text is kept whole.
        if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos) {
            message.erase(0, end + 2);
        }
        // Everything from "; last read" on is cut off, so no quoted body bytes stay in the
        // message.
        if (auto last_read = message.find("; last read"); last_read != std::string::npos) message.resize(last_read);
        return fail(JsonReadError{std::move(message)});
    }
}

}  // namespace

std::string display_text(const JsonReadError& e) { return "Failed to read JSON: " + e.message; }
std::string debug_text(const JsonReadError& e) { return "JsonReadError(" + e.message + ")"; }

MarketDataEndpoint default_market_data_endpoint() {
    return MarketDataEndpoint{.host = std::string(kMarketDataHost), .port = 443,
                              .roots_file = X509_get_default_cert_file()};
}

MarketDataEndpoint market_data_endpoint() {
    auto& setting = endpoint_setting();
    std::lock_guard lock(setting.mutex);
    // The lock is held only while the endpoint is copied; later set or reset calls do not change a
    // copy already returned.
    return setting.endpoint ? *setting.endpoint : default_market_data_endpoint();
}

void set_market_data_endpoint(MarketDataEndpoint endpoint) {
    auto& setting = endpoint_setting();
    std::lock_guard lock(setting.mutex);
    setting.endpoint = std::move(endpoint);
}

void reset_market_data_endpoint() {
    auto& setting = endpoint_setting();
    std::lock_guard lock(setting.mutex);
    setting.endpoint.reset();
}

Result<std::string> exchange_token_for_api_key(std::string_view token, const MarketDataEndpoint& endpoint) {
    const transport::HttpsPost request{
        .host = endpoint.host,
        .port = endpoint.port,
        .target = std::string(kMarketDataKeyPath),
        .content_type = std::string(kJsonContentType),
        .body = json{{kKeyPayload, token}}.dump(),
        .roots_file = endpoint.roots_file,
        .connect_timeout = kConnectTimeout,
        .total_timeout = kTotalTimeout,
    };
    auto response = transport::https_post(request);
    if (!response) return fail(Error::from(records::SdkError::realtime(response.error().text)));
    // Only statuses of 400 and above fail here; any lower status goes on to read the body.
    if (response->status >= 400) {
        return fail(Error::from(records::SdkError::realtime(status_text(request, *response))));
    }
    auto reply = read_json(response->body);
    if (!reply) return fail(Error::from(std::move(reply).error()));
    // A JSON array, string or number at the top level gets the same error as an object without the
    // key.
    if (!reply->is_object()) return fail(Error::from(records::SdkError::realtime(std::string(kNoApiKeyText))));
    const auto key = reply->find(kKeyApiKey);
    // An "apiKey" that is present but not a string, such as a number, counts as missing.
    if (key == reply->end() || !key->is_string()) {
        return fail(Error::from(records::SdkError::realtime(std::string(kNoApiKeyText))));
    }
    return key->get<std::string>();
}

}  // namespace sdk_core
