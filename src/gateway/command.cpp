// command.cpp
#include "gateway/command.hpp"

namespace sdk_core::gateway {

// Optional fields add their key only when set, while domain and sub_domain are always written,
// replacing any value params already holds under those keys.
void StockCommon::serialize(json::object_t& params) const {
    if (oxtp) params[std::string(kKeyRequestKind)] = std::string(records::wire_code(*oxtp));
    if (clerk) params[std::string(kKeyClerk)] = *clerk;
    params[std::string(kKeyDomain)] = domain;
    params[std::string(kKeySubDomain)] = sub_domain;
    if (async_flag) params[std::string(kKeyAsync)] = *async_flag;
}

}  // namespace sdk_core::gateway
