#include "gateway/requests/query_requests.hpp"

#include <utility>

#include "core/local_time.hpp"
#include "gateway/requests/params.hpp"

namespace sdk_core::gateway {
namespace {

constexpr std::string_view kKeyTradingUnit = "lino";
constexpr std::string_view kKeySession = "sess";
constexpr std::string_view kKeyQueryCode = "txcp";
constexpr std::string_view kKeyAssetClass = "asac";
constexpr std::string_view kKeyPeriod = "peri";
constexpr std::string_view kKeyRealizedFrom = "agld";
constexpr std::string_view kKeyDate = "date";
constexpr std::string_view kKeySecondDate = "date1";
constexpr std::string_view kKeyMode = "mode";
constexpr std::string_view kKeyAccountNumber = "ptid";
constexpr std::string_view kKeySymbol = "symb";
constexpr std::string_view kKeyMarket = "mark";
constexpr std::string_view kKeyMarginReference = "_mref";
constexpr std::string_view kKeySeqNo = "txse";
constexpr std::string_view kKeyVerbose = "_verb";
constexpr std::string_view kKeyZero = "_zero";

void put_if(json::object_t& params, std::string_view key, const std::optional<std::string>& value) {
    if (value) put(params, key, *value);
}

}  // namespace

namespace methods {

void Inventory::serialize(json::object_t& params) const {
    put(params, kKeyTradingUnit, lino);
    put(params, kKeySession, sess);
    put(params, kKeyQueryCode, txcp);
}

void BankRemain::serialize(json::object_t& params) const {
    put(params, kKeyAssetClass, asac);
    put(params, kKeyQueryCode, txcp);
}

}  // namespace methods

void UnrealizedProfit::serialize(json::object_t& params) const {
    put(params, kKeyRequestKind, oxtp);
    put(params, kKeyAssetClass, asac);
}

RealizedProfit RealizedProfit::make(std::string first_date, std::optional<std::string> second_date,
                                    std::chrono::system_clock::time_point now) {
    RealizedProfit request;
    request.date = std::move(first_date);
    request.date1 = second_date ? std::move(*second_date) : local_date_text(now);
    return request;
}

void RealizedProfit::serialize(json::object_t& params) const {
    put(params, kKeyRequestKind, oxtp);
    put(params, kKeyAssetClass, asac);
    put(params, kKeyPeriod, peri);
    put(params, kKeyRealizedFrom, date);
    put(params, kKeyDate, date1);
}

MaintenanceNew MaintenanceNew::make(std::string account) {
    MaintenanceNew request;
    request.ptid = std::move(account);
    return request;
}

void MaintenanceNew::serialize(json::object_t& params) const {
    put(params, kKeyMode, mode);
    put(params, kKeyQueryCode, txcp);
    put(params, kKeyAssetClass, asac);
    put(params, kKeyAccountNumber, ptid);
}

MarginLoanQuota MarginLoanQuota::make(std::string symbol) {
    MarginLoanQuota request;
    request.symb = std::move(symbol);
    return request;
}

void MarginLoanQuota::serialize(json::object_t& params) const {
    put(params, kKeyTradingUnit, lino);
    put(params, kKeySymbol, symb);
    put(params, kKeyMarket, mark);
    put(params, kKeyMarginReference, mref);
}

OrderResultRequest OrderResultRequest::today(std::chrono::system_clock::time_point now) {
    OrderResultRequest request;
    request.date = local_date_text(now);
    return request;
}

void OrderResultRequest::serialize(json::object_t& params) const {
    put(params, kKeyDate, date);
    put_if(params, kKeySecondDate, date1);
    put_if(params, kKeySeqNo, txse);
    put_if(params, kKeySymbol, symbol);
    put_if(params, kKeyVerbose, verb);
    put(params, kKeyZero, zero);
}

OrderHistoryRequest OrderHistoryRequest::make(std::string first_date, std::optional<std::string> second_date) {
    OrderHistoryRequest request;
    request.date = std::move(first_date);
    request.date1 = std::move(second_date);
    return request;
}

void OrderHistoryRequest::serialize(json::object_t& params) const {
    put(params, kKeyDate, date);
    put_if(params, kKeySecondDate, date1);
    put(params, kKeyVerbose, verb);
    put(params, kKeyZero, zero);
}

DealtHistoryRequest DealtHistoryRequest::make(std::optional<std::string> first_date,
                                              std::optional<std::string> second_date,
                                              std::chrono::system_clock::time_point now) {
    DealtHistoryRequest request;
    request.date = first_date ? std::move(*first_date) : local_date_text(now);
    request.date1 = std::move(second_date);
    return request;
}

void DealtHistoryRequest::serialize(json::object_t& params) const {
    put(params, kKeyDate, date);
    put_if(params, kKeySecondDate, date1);
    put(params, kKeyZero, zero);
}

BatchOrderListRequest BatchOrderListRequest::today(std::chrono::system_clock::time_point now) {
    BatchOrderListRequest request;
    request.date = local_date_text(now);
    return request;
}

void BatchOrderListRequest::serialize(json::object_t& params) const {
    put(params, kKeyRequestKind, std::string(records::wire_code(oxtp)));
    put(params, kKeyDate, date);
}

BatchOrderDetailRequest BatchOrderDetailRequest::from_batch_result(const records::BatchResult& batch) {
    BatchOrderDetailRequest request;
    request.date = batch.date;
    request.batch_seq_no = batch.batch_seq_no;
    return request;
}

void BatchOrderDetailRequest::serialize(json::object_t& params) const {
    put(params, kKeyRequestKind, std::string(records::wire_code(oxtp)));
    put(params, kKeyDate, date);
    put(params, kKeySeqNo, batch_seq_no);
}

void RecoverEvent::serialize(json::object_t& /*params*/) const {}

void write_request(const records::QuerySettlementsRequest& request, json::object_t& params) {
    put(params, kKeyRequestKind, request.oxtp);
    put(params, kKeyAssetClass, request.asac);
    put(params, kKeyPeriod, request.peri);
}

}  // namespace sdk_core::gateway
