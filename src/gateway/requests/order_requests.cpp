/*
 * Gives the text of request-write errors, the five fixed keys shared by the batch change and
 * cancel bodies, and the check that refuses a whole batch price change before any of it is
 * written.
 */
#include "gateway/requests/order_requests.hpp"

namespace sdk_core::gateway {

std::string display_text(RequestWriteError e) {
    switch (e) {
    case RequestWriteError::ModifyPriceWithoutNewPrice: return "modify price must use new_price";
    }
    return {};
}

std::string debug_text(RequestWriteError e) { return display_text(e); }

std::array<records::FixedKey, 5> batch_change_fixed_keys(records::FunctionType kind) {
    return {{
        {records::kKeyRequestKind, records::wire_code(kind)},
        {kKeyDomain, "1"},
        {kKeySubDomain, "0"},
        {"lino", "0"},
        {"sess", "0"},
    }};
}

Result<void, RequestWriteError> BatchModifyPrice::check_writable() const {
    for (const records::ModifyPrice& change : changes) {
        // A change with just one of the two passes; the first with neither ends the check.
        if (!change.new_price && !change.new_price_type) return fail(RequestWriteError::ModifyPriceWithoutNewPrice);
    }
    return {};
}

}  // namespace sdk_core::gateway
