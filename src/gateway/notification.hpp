// notification.hpp
//
// What reaches the listener thread: the gateway's order reports, order changes and fills (from
// the connector's message loop), and SDK events (from the SDK's event forwarding). In a push
// exactly one of `text` and `record` is present: the text "[code]message" when the push
// carries an error code, else the decoded record.
//
// Thread safety: values.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "records/events.hpp"
#include "records/filled.hpp"
#include "records/order_result.hpp"

namespace sdk_core::gateway {

struct Notification {
    struct Order {
        std::optional<std::string> text;
        std::optional<records::OrderResult> record;
    };
    struct OrderChanged {
        std::optional<std::string> text;
        std::optional<records::OrderResult> record;
    };
    struct Filled {
        std::optional<std::string> text;
        std::optional<records::FilledData> record;
    };
    struct Event {
        records::Event event;
    };
    using Kind = std::variant<Order, OrderChanged, Filled, Event>;

    Kind kind;
};

}  // namespace sdk_core::gateway
