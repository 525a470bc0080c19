// calls.hpp
//
// The 25 gateway calls. Each request type is sent with exactly one function code, one service
// code (possibly none) and one sign flag, so the type alone names its call: `call_codes<R>`
// holds them and `send_request` makes the method call. The trading operations build the request
// and call `send_request`; they never spell a function code themselves.
//
// Signing: the flag says the call is order-changing; the connector signs only while it holds a
// certificate (after a certificate login). Both login steps are unsigned calls; the second
// carries its own signature in its body.
//
// Thread safety: as WsConnector::method_call (the caller holds the connector mutex).
#pragma once

#include <concepts>
#include <string_view>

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

// The call of each request type; declared only: a type that is no gateway request has none.
template <class Request>
struct CallOf;

template <class Request>
concept GatewayRequest = requires {
    { CallOf<Request>::codes } -> std::convertible_to<CallCodes>;
};

template <GatewayRequest Request>
inline constexpr CallCodes call_codes = CallOf<Request>::codes;

// clang-format off
template <> struct CallOf<AuthenticatePhase1> { static constexpr CallCodes codes{kFunctionLogin, kServiceNone, false}; };
template <> struct CallOf<AuthenticatePhase2> { static constexpr CallCodes codes{kFunctionLogin, kServiceNone, false}; };
template <> struct CallOf<DMAAuthenticate> { static constexpr CallCodes codes{kFunctionDmaLogin, kServiceNone, false}; };
template <> struct CallOf<AuthEncrypt> { static constexpr CallCodes codes{kFunctionTokenExchange, kServiceNone, false}; };
template <> struct CallOf<Command<RecoverEvent>> { static constexpr CallCodes codes{kFunctionRecover, kServiceNone, false}; };
template <> struct CallOf<Command<records::Order>> { static constexpr CallCodes codes{kFunctionSetOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<records::CancelOrder>> { static constexpr CallCodes codes{kFunctionSetOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<records::ModifyPrice>> { static constexpr CallCodes codes{kFunctionSetOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<records::ModifyQuantity>> { static constexpr CallCodes codes{kFunctionSetOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<BatchOrders>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<BatchModifyPrice>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<BatchModifyQuantity>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<BatchCancel>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, true}; };
template <> struct CallOf<Command<BatchOrderListRequest>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, false}; };
template <> struct CallOf<Command<BatchOrderDetailRequest>> { static constexpr CallCodes codes{kFunctionBatchOrder, kServiceOrders, false}; };
template <> struct CallOf<Command<OrderResultRequest>> { static constexpr CallCodes codes{kFunctionGetOrders, kServiceOrders, false}; };
template <> struct CallOf<Command<OrderHistoryRequest>> { static constexpr CallCodes codes{kFunctionGetOrders, kServiceOrders, false}; };
template <> struct CallOf<Command<DealtHistoryRequest>> { static constexpr CallCodes codes{kFunctionGetFills, kServiceOrders, false}; };
template <> struct CallOf<Command<methods::Inventory>> { static constexpr CallCodes codes{kFunctionInventory, kServiceOrders, false}; };
template <> struct CallOf<Command<UnrealizedProfit>> { static constexpr CallCodes codes{kFunctionBalanceReport, kServiceBackOffice, false}; };
template <> struct CallOf<Command<methods::BankRemain>> { static constexpr CallCodes codes{kFunctionBalanceReport, kServiceBackOffice, false}; };
template <> struct CallOf<Command<RealizedProfit>> { static constexpr CallCodes codes{kFunctionProfitReport, kServiceBackOffice, false}; };
template <> struct CallOf<Command<records::QuerySettlementsRequest>> { static constexpr CallCodes codes{kFunctionProfitReport, kServiceBackOffice, false}; };
template <> struct CallOf<Command<MarginLoanQuota>> { static constexpr CallCodes codes{kFunctionStockInfo, kServiceStockInfo, false}; };
template <> struct CallOf<Command<MaintenanceNew>> { static constexpr CallCodes codes{kFunctionMaintenance, kServiceRisk, false}; };
// clang-format on

// Makes the call of `request` with its function code, service code and sign flag; the result is
// that of method_call (method_call.hpp).
template <GatewayRequest Request>
[[nodiscard]] Result<json> send_request(WsConnector& connector, const Request& request) {
    constexpr CallCodes codes = call_codes<Request>;
    return method_call(connector, request, codes.function_code, codes.service_code, codes.sign);
}

}  // namespace sdk_core::gateway
