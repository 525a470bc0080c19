/*
 * Builds the query request records: each factory sets only the caller's values, and every other
 * key keeps its declared default. Factories that need today's date take a time point and turn it
 * into local date text, so one call fixes the date once.
 */
#include "gateway/requests/query_requests.hpp"

#include <utility>

#include "core/local_time.hpp"

namespace sdk_core::gateway {

RealizedProfit RealizedProfit::make(std::string first_date, std::optional<std::string> second_date,
                                    std::chrono::system_clock::time_point now) {
    RealizedProfit request;
    request.date = std::move(first_date);
    // Only the second date is defaulted here; the first is always required.
    request.date1 = second_date ? std::move(*second_date) : local_date_text(now);
    return request;
}

MaintenanceNew MaintenanceNew::make(std::string account) {
    MaintenanceNew request;
    request.ptid = std::move(account);
    return request;
}

MarginLoanQuota MarginLoanQuota::make(std::string symbol) {
    MarginLoanQuota request;
    request.symb = std::move(symbol);
    return request;
}

OrderResultRequest OrderResultRequest::today(std::chrono::system_clock::time_point now) {
    OrderResultRequest request;
    request.date = local_date_text(now);
    return request;
}

OrderHistoryRequest OrderHistoryRequest::make(std::string first_date, std::optional<std::string> second_date) {
    OrderHistoryRequest request;
    request.date = std::move(first_date);
    // An absent second date stays absent, so its key is left out of the body rather than sent as
    // empty text.
    request.date1 = std::move(second_date);
    return request;
}

DealtHistoryRequest DealtHistoryRequest::make(std::optional<std::string> first_date,
                                              std::optional<std::string> second_date,
                                              std::chrono::system_clock::time_point now) {
    DealtHistoryRequest request;
    // The reverse of RealizedProfit: here the first date is defaulted to today, and the second
    // date may stay absent.
    request.date = first_date ? std::move(*first_date) : local_date_text(now);
    request.date1 = std::move(second_date);
    return request;
}

BatchOrderListRequest BatchOrderListRequest::today(std::chrono::system_clock::time_point now) {
    BatchOrderListRequest request;
    request.date = local_date_text(now);
    return request;
}

BatchOrderDetailRequest BatchOrderDetailRequest::from_batch_result(const records::BatchResult& batch) {
    BatchOrderDetailRequest request;
    // The date comes from the batch result, not from the clock; the batch sequence number goes out
    // under "txse".
    request.date = batch.date;
    request.batch_seq_no = batch.batch_seq_no;
    return request;
}

}  // namespace sdk_core::gateway
