// query_requests.hpp
//
// The request data of every query, of the two batch requests that only read (the batch order
// list and the batch order detail) and of event recovery. Each record travels inside a Command
// (gateway/command.hpp), which adds the account block, the request defaults and "_json"; its
// table declares the record's own keys (records/encode.hpp): codes and identifiers as JSON
// strings, counts and flags as JSON integers, optional keys only when present. None of them can
// fail. The settlement query's record is records::QuerySettlementsRequest (records/order.hpp).
//
// Records that need today's date read the local wall clock once when they are built; the clock
// is a defaulted argument so tests can fix the date. Dates a caller gives are sent unchanged,
// without any check of their form.
//
// Thread safety: values and pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "gateway/command.hpp"
#include "records/batch.hpp"
#include "records/enums.hpp"
#include "records/field_table.hpp"
#include "records/order.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::gateway {

// The inventory query and the bank-balance query. They share their names with the reply records
// (records::Inventory, records::BankRemain), hence their own namespace.
namespace methods {

struct Inventory {
    std::string lino = "0";
    std::string sess = "0";
    std::string txcp = "IK1SBB";

    static Inventory make() { return {}; }
};

struct BankRemain {
    std::string asac = "0";
    std::string txcp = "-";

    static BankRemain make() { return {}; }
};

}  // namespace methods

struct UnrealizedProfit {
    std::string oxtp = "301";
    std::string asac = "0";

    static UnrealizedProfit make() { return {}; }
};

// The realized gains and losses query (detail and summary). Its field `date` goes out under
// "agld" and its field `date1` under "date" (see its table).
struct RealizedProfit {
    std::string oxtp = "301";
    std::string asac = "0";
    std::string peri = "9";
    std::string date;
    std::string date1;

    // date1 is the second date when given, else the local date of `now`.
    static RealizedProfit make(std::string date, std::optional<std::string> date1,
                               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

// The maintenance-margin query of one account, named by its account number.
struct MaintenanceNew {
    std::string mode = "0";
    std::string txcp = "1001";
    std::string asac = "0";
    std::string ptid;

    static MaintenanceNew make(std::string account);
};

// The margin and short-selling quota query; the day-trade and stock-information query sends the
// same record (only the reading of the reply differs).
struct MarginLoanQuota {
    std::string lino = "0";
    std::string symb;
    std::string mark = "TAIEX";
    std::string mref = "2";

    static MarginLoanQuota make(std::string symbol);
};

// The order-results query; `today` asks for the orders of the local date of `now`.
struct OrderResultRequest {
    std::string date;
    std::optional<std::string> date1;
    std::optional<std::string> txse;
    std::optional<std::string> symbol;
    std::optional<std::string> verb;
    std::int32_t zero = 0;

    static OrderResultRequest today(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

struct OrderHistoryRequest {
    std::string date;
    std::optional<std::string> date1;
    std::int32_t verb = 1;
    std::int32_t zero = 0;

    static OrderHistoryRequest make(std::string date, std::optional<std::string> date1);
};

// The fill-history query.
struct DealtHistoryRequest {
    std::string date;
    std::optional<std::string> date1;
    std::int32_t zero = 0;

    // date is the first date when given, else the local date of `now`.
    static DealtHistoryRequest make(std::optional<std::string> date, std::optional<std::string> date1,
                                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

struct BatchOrderListRequest {
    records::FunctionType oxtp = records::FunctionType::BatchOrderList;
    std::string date;

    static BatchOrderListRequest today(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
};

struct BatchOrderDetailRequest {
    records::FunctionType oxtp = records::FunctionType::BatchOrderDetail;
    std::string date;
    std::string batch_seq_no;

    static BatchOrderDetailRequest from_batch_result(const records::BatchResult& batch);
};

// Event recovery: no fields, no keys; its parameter object is the request defaults and "_json".
struct RecoverEvent {};

}  // namespace sdk_core::gateway

// Written, never decoded; the tables drive the text forms too. Field names are those the log
// records show, "_oxtp" and "_mref" included.
namespace sdk_core::records {

template <>
struct RecordTraits<gateway::methods::Inventory> {
    using R = gateway::methods::Inventory;
    static constexpr std::string_view name = "Inventory";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("lino", "lino", &R::lino),
        field("sess", "sess", &R::sess),
        field("txcp", "txcp", &R::txcp),
    };
};

template <>
struct RecordTraits<gateway::methods::BankRemain> {
    using R = gateway::methods::BankRemain;
    static constexpr std::string_view name = "BankRemain";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("asac", "asac", &R::asac),
        field("txcp", "txcp", &R::txcp),
    };
};

template <>
struct RecordTraits<gateway::UnrealizedProfit> {
    using R = gateway::UnrealizedProfit;
    static constexpr std::string_view name = "UnrealizedProfit";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("_oxtp", kKeyRequestKind, &R::oxtp),
        field("asac", "asac", &R::asac),
    };
};

template <>
struct RecordTraits<gateway::RealizedProfit> {
    using R = gateway::RealizedProfit;
    static constexpr std::string_view name = "RealizedProfit";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("_oxtp", kKeyRequestKind, &R::oxtp),
        field("asac", "asac", &R::asac),
        field("peri", "peri", &R::peri),
        field("date", "agld", &R::date),
        field("date1", "date", &R::date1),
    };
};

template <>
struct RecordTraits<gateway::MaintenanceNew> {
    using R = gateway::MaintenanceNew;
    static constexpr std::string_view name = "MaintenanceNew";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("mode", "mode", &R::mode),
        field("txcp", "txcp", &R::txcp),
        field("asac", "asac", &R::asac),
        field("ptid", "ptid", &R::ptid),
    };
};

template <>
struct RecordTraits<gateway::MarginLoanQuota> {
    using R = gateway::MarginLoanQuota;
    static constexpr std::string_view name = "MarginLoanQuota";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("lino", "lino", &R::lino),
        field("symb", "symb", &R::symb),
        field("mark", "mark", &R::mark),
        field("_mref", "_mref", &R::mref),
    };
};

template <>
struct RecordTraits<gateway::OrderResultRequest> {
    using R = gateway::OrderResultRequest;
    static constexpr std::string_view name = "OrderResultRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("date", "date", &R::date),
        field("date1", "date1", &R::date1),
        field("txse", "txse", &R::txse),
        field("symbol", "symb", &R::symbol),
        field("verb", "_verb", &R::verb),
        field("_zero", "_zero", &R::zero),
    };
};

template <>
struct RecordTraits<gateway::OrderHistoryRequest> {
    using R = gateway::OrderHistoryRequest;
    static constexpr std::string_view name = "OrderHistoryRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("date", "date", &R::date),
        field("date1", "date1", &R::date1),
        field("verb", "_verb", &R::verb),
        field("_zero", "_zero", &R::zero),
    };
};

template <>
struct RecordTraits<gateway::DealtHistoryRequest> {
    using R = gateway::DealtHistoryRequest;
    static constexpr std::string_view name = "DealtHistoryRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("date", "date", &R::date),
        field("date1", "date1", &R::date1),
        field("_zero", "_zero", &R::zero),
    };
};

template <>
struct RecordTraits<gateway::BatchOrderListRequest> {
    using R = gateway::BatchOrderListRequest;
    static constexpr std::string_view name = "BatchOrderListRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", kKeyRequestKind, &R::oxtp),
        field("date", "date", &R::date),
    };
};

template <>
struct RecordTraits<gateway::BatchOrderDetailRequest> {
    using R = gateway::BatchOrderDetailRequest;
    static constexpr std::string_view name = "BatchOrderDetailRequest";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("oxtp", kKeyRequestKind, &R::oxtp),
        field("date", "date", &R::date),
        field("batch_seq_no", "txse", &R::batch_seq_no),
    };
};

template <>
struct RecordTraits<gateway::RecoverEvent> {
    using R = gateway::RecoverEvent;
    static constexpr std::string_view name = "RecoverEvent";
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{};
};

}  // namespace sdk_core::records
