/*
 * Turns the reply's realized-trade rows into RealizedData and groups them into per-stock
 * summaries. realized_from_response finds the rows at a fixed pointer and reads each with
 * deserialize, which decodes a RealizedInner and flattens it through from_inner. realized_summary
 * chains that read with summarize_realized, which buckets the trades by stock, side and order
 * type.
 */
#include "records/realized.hpp"

#include <cstddef>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/wrapping.hpp"
#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBBOPACCS/0/XBBOPRNSS/XBBOPRNSS";

}  // namespace

RealizedData RealizedData::from_inner(RealizedInner inner) {
    // Only the first detail counts. An empty details list yields a default DetailInner, whose
    // empty optionals become 0 below.
    const DetailInner first = inner.details.empty() ? DetailInner{} : inner.details.front();
    return RealizedData{
        .date = std::move(inner.date),
        .branch_no = std::move(inner.branch_no),
        .account = std::move(inner.account),
        .stock_no = std::move(inner.stock_no),
        .buy_sell = inner.buy_sell,
        .filled_qty = inner.filled_qty,
        .filled_price = inner.filled_price,
        .order_type = inner.order_type,
        .realized_profit = first.profit.value_or(0),
        .realized_loss = first.loss.value_or(0),
    };
}

DecodeResult<RealizedData> RealizedData::deserialize(const json& row) {
    ASSIGN_OR_RETURN(RealizedInner decoded, decode<RealizedInner>(row));
    return from_inner(std::move(decoded));
}

Result<std::vector<RealizedData>, SdkError> realized_from_response(const std::optional<json>& value) {
    return read_rows_at(value, kRowsPointer, &RealizedData::deserialize);
}

std::vector<RealizedSummary> summarize_realized(std::span<const RealizedData> trades, const std::string& start_date,
                                                const std::string& end_date) {
    using GroupKey = std::tuple<std::string_view, BSAction, OrderType>;
    std::map<GroupKey, std::size_t> group_index;  // keys view into `trades`, which outlives the map
    std::vector<RealizedSummary> summaries;
    // Runs parallel to summaries under the same slot index and holds each group's sum of quantity
    // times price, from which only the average is reported.
    std::vector<double> amounts;
    for (const RealizedData& trade : trades) {
        // try_emplace stores summaries.size() only for a new key, which is the index the new
        // summary is about to take; an existing key keeps its first index.
        auto [slot, is_new] =
            group_index.try_emplace(GroupKey{trade.stock_no, trade.buy_sell, trade.order_type}, summaries.size());
        if (is_new) {
            summaries.push_back(RealizedSummary{
                .start_date = start_date,
                .end_date = end_date,
                .branch_no = trade.branch_no,
                .account = trade.account,
                .stock_no = trade.stock_no,
                .buy_sell = trade.buy_sell,
                .order_type = trade.order_type,
            });
            amounts.push_back(0.0);
        }
        // Taken after any push_back, so a reallocation cannot leave this reference dangling.
        RealizedSummary& summary = summaries[slot->second];
        summary.filled_qty = wrapping_add(summary.filled_qty, trade.filled_qty);
        // For example, trades of 100 at 10.0 and 300 at 20.0 give an amount of 7000 and a quantity
        // of 400, so the average set below is 17.5.
        amounts[slot->second] = static_cast<double>(trade.filled_qty) * trade.filled_price + amounts[slot->second];
        // Profit and loss are widened to 64 bits before subtracting, so the difference of two
        // int32 values cannot overflow.
        summary.realized_profit_and_loss = wrapping_add(
            summary.realized_profit_and_loss,
            static_cast<std::int64_t>(trade.realized_profit) - static_cast<std::int64_t>(trade.realized_loss));
    }
    for (std::size_t i = 0; i < summaries.size(); ++i)
        summaries[i].filled_avg_price = amounts[i] / static_cast<double>(summaries[i].filled_qty);
    return summaries;
}

Result<std::vector<RealizedSummary>, SdkError> realized_summary(const std::optional<json>& value,
                                                                std::string start_date, std::string end_date) {
    ASSIGN_OR_RETURN(std::vector<RealizedData> trades, realized_from_response(value));
    return summarize_realized(trades, start_date, end_date);
}

}  // namespace sdk_core::records
