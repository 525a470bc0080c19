// command.hpp
//
// The parameter object of every account operation and of event recovery: a `Command` holds the
// account, the request defaults (`StockCommon`), the operation's own data and the JSON flag, and
// writes all four into one flat JSON object, in that order, a key written later replacing an
// earlier one. The object keeps its keys in ascending byte order, so the written text lists
// "_asyn", "_json", "_oxtp" before "clerk", "comp", "domn", ... whatever the order of writing.
//
// Request data is a record whose field table carries its keys (records/encode.hpp writes them);
// a body that can be refused checks itself first (serialize_request below).
//
// Thread safety: values; a Command belongs to the one thread that makes its call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/account.hpp"
#include "records/encode.hpp"
#include "records/enums.hpp"
#include "records/field_table.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::gateway {

inline constexpr std::string_view kKeyJsonFlag = "_json";
inline constexpr std::string_view kKeyClerk = "clerk";
inline constexpr std::string_view kKeyDomain = "domn";
inline constexpr std::string_view kKeySubDomain = "sbdm";
inline constexpr std::string_view kKeyAsync = "_asyn";

// The clerk codes that the two logins put into the request defaults.
inline constexpr std::string_view kClerkCertificateLogin = "32800";
inline constexpr std::string_view kClerkDmaLogin = "32801";
// The "_asyn" value of a non-blocking place, cancel or modify request.
inline constexpr std::int32_t kAsyncRequest = 2;

// The request defaults the SDK object holds; each request sends a copy, possibly changed.
struct StockCommon {
    // Keys in its table: "_oxtp" (the code), "clerk", "domn", "sbdm", "_asyn" (an integer),
    // the optional ones only when present.
    std::optional<records::FunctionType> oxtp;
    std::optional<std::string> clerk;
    std::string domain = "1";
    std::string sub_domain = "0";
    std::optional<std::int32_t> async_flag;

    bool operator==(const StockCommon&) const = default;
};

}  // namespace sdk_core::gateway

namespace sdk_core::records {

// Written, never decoded (records/encode.hpp); the table drives the text form too.
template <>
struct RecordTraits<gateway::StockCommon> {
    static constexpr std::string_view name = "StockCommon";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", kKeyRequestKind, &gateway::StockCommon::oxtp),
        field("clerk", gateway::kKeyClerk, &gateway::StockCommon::clerk),
        field("domain", gateway::kKeyDomain, &gateway::StockCommon::domain),
        field("sub_domain", gateway::kKeySubDomain, &gateway::StockCommon::sub_domain),
        field("async_flag", gateway::kKeyAsync, &gateway::StockCommon::async_flag),
    };
};

}  // namespace sdk_core::records

namespace sdk_core::gateway {

// Adds the keys of a request record to params, as its field table declares them. A body that can
// be refused has a member `check_writable()` returning Result<void, E>; a refused body writes no
// key and its error, turned into the generic Error, is the result.
template <records::Record T>
[[nodiscard]] Result<void> serialize_request(const T& request, json::object_t& params) {
    if constexpr (requires { request.check_writable(); }) {
        if (auto writable = request.check_writable(); !writable) {
            if constexpr (std::is_same_v<typename decltype(writable)::error_type, Error>) {
                return fail(std::move(writable).error());
            } else {
                return fail(Error::from(std::move(writable).error()));
            }
        }
    }
    records::encode(request, params);
    return {};
}

template <class T>
struct Command {
    std::optional<records::Account> account;     // "comp" and "sett", when present
    std::optional<StockCommon> stock_common;     // its keys, when present
    T data;                                      // the keys its writer produces
    std::int32_t is_json = 1;                    // "_json"

    // Writes account block, defaults, data and "_json" in that order into params; fails only
    // when the data's writer fails, with its error.
    [[nodiscard]] Result<void> serialize(json::object_t& params) const {
        if (account) records::encode(*account, params);
        if (stock_common) records::encode(*stock_common, params);
        RETURN_IF_ERROR(serialize_request(data, params));
        params[std::string(kKeyJsonFlag)] = is_json;
        return {};
    }
};

// A Command writes itself: its parts merge into one object rather than by a table of keys.
template <class T>
[[nodiscard]] Result<void> serialize_request(const Command<T>& command, json::object_t& params) {
    return command.serialize(params);
}

}  // namespace sdk_core::gateway

namespace sdk_core::records {

// Text form only: a Command is written by its own serialize, part by part.
template <class T>
struct RecordTraits<gateway::Command<T>> {
    static constexpr std::string_view name = "Command";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("account", "", &gateway::Command<T>::account),
        field("stock_common", "", &gateway::Command<T>::stock_common),
        field("data", "", &gateway::Command<T>::data),
        field("is_json", "", &gateway::Command<T>::is_json),
    };
};

}  // namespace sdk_core::records
