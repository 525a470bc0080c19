// command.hpp
//
// The parameter object of every account operation and of event recovery: a `Command` holds the
// account, the request defaults (`StockCommon`), the operation's own data and the JSON flag, and
// writes all four into one flat JSON object, in that order, a key written later replacing an
// earlier one. The object keeps its keys in ascending byte order, so the written text lists
// "_asyn", "_json", "_oxtp" before "clerk", "comp", "domn", ... whatever the order of writing.
//
// Request data joins by a member `serialize(json::object_t&) const` that adds its keys and
// returns void, or a Result when it can fail (serialize_request below accepts both).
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
#include "records/enums.hpp"
#include "records/field_table.hpp"

namespace sdk_core::gateway {

inline constexpr std::string_view kKeyJsonFlag = "_json";
inline constexpr std::string_view kKeyRequestKind = "_oxtp";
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
    std::optional<records::FunctionType> oxtp;  // "_oxtp", its code as a string, when present
    std::optional<std::string> clerk;           // "clerk", when present
    std::string domain = "1";                   // "domn", always
    std::string sub_domain = "0";               // "sbdm", always
    std::optional<std::int32_t> async_flag;     // "_asyn", a JSON integer, when present

    void serialize(json::object_t& params) const;

    bool operator==(const StockCommon&) const = default;
};

// The writer of request data declared in the records layer, which cannot know this layer's
// parameter objects (the new order, the settlement query): specialised beside the writer with
// `static void write(const T&, json::object_t&)`. Declared only, so data without a member
// `serialize` and without a specialisation in sight does not compile.
template <class T>
struct RequestWriter;

// Adds the keys of a request record to params. Works for records whose serialize returns void
// (cannot fail), for those returning Result<void, E> (E turned into the generic Error) and for
// data written by a RequestWriter.
template <class T>
[[nodiscard]] Result<void> serialize_request(const T& request, json::object_t& params) {
    if constexpr (!requires { request.serialize(params); }) {
        RequestWriter<T>::write(request, params);
        return {};
    } else if constexpr (std::is_void_v<decltype(request.serialize(params))>) {
        request.serialize(params);
        return {};
    } else {
        using Returned = decltype(request.serialize(params));
        auto written = request.serialize(params);
        if (written) return {};
        if constexpr (std::is_same_v<typename Returned::error_type, Error>) {
            return fail(std::move(written).error());
        } else {
            return fail(Error::from(std::move(written).error()));
        }
    }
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
        if (account) account->serialize(params);
        if (stock_common) stock_common->serialize(params);
        RETURN_IF_ERROR(serialize_request(data, params));
        params[std::string(kKeyJsonFlag)] = is_json;
        return {};
    }
};

}  // namespace sdk_core::gateway

namespace sdk_core::records {

// Text forms only (a request is never decoded): the fields carry no JSON key.
template <>
struct RecordTraits<gateway::StockCommon> {
    static constexpr std::string_view name = "StockCommon";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", "", &gateway::StockCommon::oxtp),
        field("clerk", "", &gateway::StockCommon::clerk),
        field("domain", "", &gateway::StockCommon::domain),
        field("sub_domain", "", &gateway::StockCommon::sub_domain),
        field("async_flag", "", &gateway::StockCommon::async_flag),
    };
};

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
