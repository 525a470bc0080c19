// bank_remain.hpp
//
// The bank balance: the first New Taiwan dollar row ("curr" exactly "TWD") of the balance list
// at "/XBBASLDRS/XBBASLDRS/0/XBBASLDRS/XBBASLDRS" in the reply body. A row that does not decode
// fails with OtherError carrying the bare decoding text.
//
// Thread safety: plain value and pure function.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/enums.hpp"
#include "records/errors.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

struct BankRemain {
    std::string branch_no;
    std::string account;
    std::string currency;
    std::int64_t balance = 0;
    std::int64_t available_balance = 0;

    // EmptyTargetResponseError when the list is missing, empty or holds no TWD row. Every row
    // must be an object with a text "curr"; every TWD row is decoded, the first is returned.
    // Anything malformed gives OtherError with the decoder's text.
    [[nodiscard]] static Result<BankRemain, SdkError> from_response(const json& reply);
};

template <>
struct RecordTraits<BankRemain> {
    static constexpr std::string_view name = "BankRemain";
    static constexpr auto fields = std::tuple{
        field("branch_no", "comp", &BankRemain::branch_no, read_with<&number_to_string>),
        field("account", "sett", &BankRemain::account),
        field("currency", "curr", &BankRemain::currency),
        field("balance", "dbor", &BankRemain::balance),
        field("available_balance", "dbpr", &BankRemain::available_balance),
    };
};

}  // namespace sdk_core::records
