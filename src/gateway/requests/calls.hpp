// calls.hpp
//
// The 25 gateway calls. Each request type is sent with exactly one function code, one service
// code (possibly none) and one sign flag, so the type alone names its call: `kCalls` lists every
// request type once with its codes, `call_codes<R>` looks them up and `send_request` makes the
// method call. The trading operations build the request and call `send_request`; they never spell
// a function code themselves. What holds for every request (the keys whose values the logs mask,
// secret_keys.hpp) is gathered over the same list.
//
// Signing: the flag says the call is order-changing; the connector signs only while it holds a
// certificate (after a certificate login). Both login steps are unsigned calls; the second
// carries its own signature in its body.
//
// Thread safety: as WsConnector::method_call (the caller holds the connector mutex).
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/command.hpp"
#include "gateway/requests/login_requests.hpp"
#include "gateway/requests/order_requests.hpp"
#include "gateway/requests/query_requests.hpp"
#include "gateway/method_call.hpp"
#include "gateway/ws_connector.hpp"
#include "records/cancel_order.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order.hpp"

namespace sdk_core::gateway {

struct CallCodes {
    std::string_view function_code;  // "_oprn"
    std::string_view service_code;   // "_intf"; empty: the header has none
    bool sign = false;               // order-changing: signed while a certificate is loaded
};

inline constexpr std::string_view kFunctionLogin = "AthMFAAUTHN";
inline constexpr std::string_view kFunctionDmaLogin = "AthPWDAUTHN";
inline constexpr std::string_view kFunctionTokenExchange = "Ath3rdAUTHN";
inline constexpr std::string_view kFunctionRecover = "XCPRecover";
inline constexpr std::string_view kFunctionSetOrder = "SetXBFTXOrd";
inline constexpr std::string_view kFunctionBatchOrder = "BatXBFTXOrd";
inline constexpr std::string_view kFunctionGetOrders = "GetXBFTXOrd";
inline constexpr std::string_view kFunctionGetFills = "GetXBFTXFIL";
inline constexpr std::string_view kFunctionInventory = "WktXBFTXAcc";
inline constexpr std::string_view kFunctionBalanceReport = "RepXBBASLDR";
inline constexpr std::string_view kFunctionProfitReport = "RepXBBOPLDR";
inline constexpr std::string_view kFunctionStockInfo = "RepXBIFSINS";
inline constexpr std::string_view kFunctionMaintenance = "MTMXPXFIAST";

inline constexpr std::string_view kServiceNone = "";
inline constexpr std::string_view kServiceOrders = "ICPXBF";
inline constexpr std::string_view kServiceBackOffice = "ICPXBB";
inline constexpr std::string_view kServiceStockInfo = "ICPXBI";
inline constexpr std::string_view kServiceRisk = "XCPRAL";

// One gateway call: the request type and the codes it is sent with.
template <class Request>
struct Call {
    using request_type = Request;
    CallCodes codes;
};

// Every gateway call, each request type once: the one list of the requests the gateway takes.
// clang-format off
inline constexpr std::tuple kCalls{
    Call<AuthenticatePhase1>{{kFunctionLogin, kServiceNone, false}},
    Call<AuthenticatePhase2>{{kFunctionLogin, kServiceNone, false}},
    Call<DMAAuthenticate>{{kFunctionDmaLogin, kServiceNone, false}},
    Call<AuthEncrypt>{{kFunctionTokenExchange, kServiceNone, false}},
    Call<Command<RecoverEvent>>{{kFunctionRecover, kServiceNone, false}},
    Call<Command<records::Order>>{{kFunctionSetOrder, kServiceOrders, true}},
    Call<Command<records::CancelOrder>>{{kFunctionSetOrder, kServiceOrders, true}},
    Call<Command<records::ModifyPrice>>{{kFunctionSetOrder, kServiceOrders, true}},
    Call<Command<records::ModifyQuantity>>{{kFunctionSetOrder, kServiceOrders, true}},
    Call<Command<BatchOrders>>{{kFunctionBatchOrder, kServiceOrders, true}},
    Call<Command<BatchModifyPrice>>{{kFunctionBatchOrder, kServiceOrders, true}},
    Call<Command<BatchModifyQuantity>>{{kFunctionBatchOrder, kServiceOrders, true}},
    Call<Command<BatchCancel>>{{kFunctionBatchOrder, kServiceOrders, true}},
    Call<Command<BatchOrderListRequest>>{{kFunctionBatchOrder, kServiceOrders, false}},
    Call<Command<BatchOrderDetailRequest>>{{kFunctionBatchOrder, kServiceOrders, false}},
    Call<Command<OrderResultRequest>>{{kFunctionGetOrders, kServiceOrders, false}},
    Call<Command<OrderHistoryRequest>>{{kFunctionGetOrders, kServiceOrders, false}},
    Call<Command<DealtHistoryRequest>>{{kFunctionGetFills, kServiceOrders, false}},
    Call<Command<methods::Inventory>>{{kFunctionInventory, kServiceOrders, false}},
    Call<Command<UnrealizedProfit>>{{kFunctionBalanceReport, kServiceBackOffice, false}},
    Call<Command<methods::BankRemain>>{{kFunctionBalanceReport, kServiceBackOffice, false}},
    Call<Command<RealizedProfit>>{{kFunctionProfitReport, kServiceBackOffice, false}},
    Call<Command<records::QuerySettlementsRequest>>{{kFunctionProfitReport, kServiceBackOffice, false}},
    Call<Command<MarginLoanQuota>>{{kFunctionStockInfo, kServiceStockInfo, false}},
    Call<Command<MaintenanceNew>>{{kFunctionMaintenance, kServiceRisk, false}},
};
// clang-format on

namespace detail {

template <class Request, class... Calls>
consteval std::size_t count_calls(std::type_identity<std::tuple<Calls...>>) {
    return (std::size_t{0} + ... + std::size_t{std::is_same_v<Calls, Call<Request>>});
}

}  // namespace detail

// How many entries of kCalls name Request.
template <class Request>
inline constexpr std::size_t kCallCount =
    detail::count_calls<Request>(std::type_identity<std::remove_cv_t<decltype(kCalls)>>{});

template <class Request>
concept GatewayRequest = kCallCount<Request> == 1;

template <GatewayRequest Request>
inline constexpr CallCodes call_codes = std::get<Call<Request>>(kCalls).codes;

// Calls f(std::type_identity<Request>{}) for each request type of kCalls, in the list's order.
template <class F>
constexpr void for_each_request(F&& f) {
    std::apply(
        [&f](const auto&... calls) {
            (f(std::type_identity<typename std::remove_cvref_t<decltype(calls)>::request_type>{}), ...);
        },
        kCalls);
}

static_assert(
    [] {
        bool each_once = true;
        for_each_request([&each_once]<class Request>(std::type_identity<Request>) {
            each_once = each_once && kCallCount<Request> == 1;
        });
        return each_once;
    }(),
    "a request type is listed twice in kCalls: its codes would be ambiguous");

// Makes the call of `request` with its function code, service code and sign flag; the result is
// that of method_call (method_call.hpp).
template <GatewayRequest Request>
[[nodiscard]] Result<json> send_request(WsConnector& connector, const Request& request) {
    constexpr CallCodes codes = call_codes<Request>;
    return method_call(connector, request, codes.function_code, codes.service_code, codes.sign);
}

}  // namespace sdk_core::gateway
