#include "records/unrealized.hpp"

#include <string_view>
#include <utility>

#include "records/reply_rows.hpp"

namespace sdk_core::records {
namespace {

constexpr std::string_view kRowsPointer = "/XBBASLDRS/0/XBBASSETS/XBBASSETS";

}  // namespace

UnrealizedData UnrealizedData::from_row(Unrealized row) {
    return UnrealizedData{
        .date = std::move(row.date),
        .branch_no = std::move(row.branch_no),
        .account = std::move(row.account),
        .stock_no = std::move(row.stock_no),
        .buy_sell = row.buy_sell,
        .order_type = row.order_type,
        .cost_price = row.cost_price,
        .tradable_qty = row.tradable_qty,
        .today_qty = row.today_qty,
        .unrealized_profit = row.unrealized_profit,
        .unrealized_loss = row.unrealized_loss,
    };
}

DecodeResult<UnrealizedData> UnrealizedData::deserialize(const json& row) {
    ASSIGN_OR_RETURN(Unrealized decoded, decode<Unrealized>(row));
    return from_row(std::move(decoded));
}

Result<std::vector<UnrealizedData>, SdkError> unrealized_from_response(const std::optional<json>& value) {
    return read_rows_at(value, kRowsPointer, &UnrealizedData::deserialize);
}

}  // namespace sdk_core::records
