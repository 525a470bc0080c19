// frame.hpp
//
// Gateway frames. Every exchange is one WebSocket text message holding two JSON values back to
// back: a header object and a body. Outgoing, the header names the call (`MethodCall`) and the
// body is the parameter object, with no separator between them. Incoming, the header is read as
// one of four kinds, tried in this order: a reply to a call (`ResponseHeader`), a push
// (`NotifyHeader`), a system message (`SystemHeader`), anything else (`Header`); a push is
// further told apart by the code at the end of its topic.
//
// Thread safety: values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/json.hpp"
#include "records/calendar.hpp"
#include "records/field_table.hpp"

namespace sdk_core::gateway {

// Header keys of an outgoing frame.
inline constexpr std::string_view kKeyServiceCode = "_intf";
inline constexpr std::string_view kKeyFunctionCode = "_oprn";
inline constexpr std::string_view kKeyRequestId = "_requestID";

struct MethodCall {
    std::string request_id;     // decimal text of the connector's request counter ("0", "1", ...)
    std::string function_code;  // "_oprn", such as "SetXBFTXOrd"
    std::string service_code;   // "_intf", such as "ICPXBF"; empty: the call has none
    bool sign = false;          // whether the parameter object is signed

    // The compact header object: {"_intf":...,"_oprn":...,"_requestID":...}, every value a JSON
    // string and "_intf" only when the service code is not empty.
    static std::string header_json(const MethodCall& call);
};

// Incoming header kinds. Only "_requestID" of a reply and "_t" (the topic) of a push are used;
// the other keys are read so that a header of the wrong shape falls through to the next kind.
struct ResponseHeader {
    std::optional<std::string> oprn;
    std::string request_id;
    std::int64_t z = 0;
    std::int64_t code = 0;
    std::optional<std::string> mesg;
    std::optional<std::string> time;
    std::optional<json> value;
};

struct NotifyHeader {
    std::string c;
    std::string topic;
    std::string u;
};

struct SystemHeader {
    std::string c;
    std::string t;
    std::int64_t z = 0;
    std::int64_t code = 0;
    std::optional<std::string> mesg;
    std::string time;
};

struct Header {
    std::optional<std::string> intf;
    std::optional<std::string> oprn;
    std::optional<std::string> atom;
    std::optional<std::string> c;
    std::optional<std::string> t;
    std::optional<std::int64_t> z;
    std::optional<std::int64_t> code;
    std::optional<std::string> mesg;
    std::optional<std::string> time;
};

// What the code at the end of a push topic names.
enum class PushTopic { OrderReport, Fill, Calendar, Other };

// The code is the part after the topic's last "."; it names a kind only when it is exactly
// one of the 8-byte codes "XBFTXORD", "XBFTXFIL", "NGCCALND" (case-sensitive). A topic without
// "." has no code.
PushTopic classify_topic(std::string_view topic) noexcept;

// Function types of an order report ("_oxtp") that make it a new-order report; every other
// integer makes it an order change.
bool is_new_order_report(std::int64_t function_type) noexcept;

// A reply frame whose header reads but whose body does not: the request id it answers and why
// its body did not read, in the JSON reader's words ("EOF while parsing an object at line 1
// column 52", the position counted in the whole frame).
struct UnreadableReply {
    std::string request_id;
    std::string reason;
};

// Why the values of an incoming frame did not read.
struct FrameReadError {
    DecodeError error;                     // what IncomingMessage::parse reports
    std::optional<UnreadableReply> reply;  // set when the header is a reply header and only the body failed
};

// The two JSON values of an incoming frame, as read and before the header is classified.
struct FrameValues {
    json header;
    json body;

    // Reads the header, the first JSON value of the text, and the body, the next one after
    // optional whitespace; anything after the body is not read. In both, a lone surrogate escape
    // in a string reads as U+FFFD. Fails when either value is missing or not valid JSON (a byte
    // order mark in front of one included), or when the header or the body nests arrays and
    // objects too deeply to be handled safely.
    [[nodiscard]] static Result<FrameValues, FrameReadError> read(std::string_view text);
};

// One incoming frame, read. The body is the frame's second JSON value, unchanged.
struct IncomingMessage {
    struct MethodResponse {
        std::string request_id;
        json body;
    };
    struct System {
        json body;
    };
    struct Filled {
        json body;
    };
    struct Order {
        json body;
    };
    struct OrderChanged {
        json body;
    };
    struct Calendar {
        records::Calendar calendar;
    };
    struct OtherNotify {
        json body;
    };
    struct Other {
        json body;
    };
    using Kind = std::variant<MethodResponse, System, Filled, Order, OrderChanged, Calendar, OtherNotify, Other>;

    Kind kind;

    // Reads one incoming frame (FrameValues::read, then classify).
    [[nodiscard]] static DecodeResult<IncomingMessage> parse(std::string_view text);
    // Tells the frame's kind from its header. Fails when the header is none of the four kinds,
    // when an order report's body has no integer "_oxtp", or when a calendar body is not a
    // Calendar.
    [[nodiscard]] static DecodeResult<IncomingMessage> classify(FrameValues values);
};

}  // namespace sdk_core::gateway

template <>
struct sdk_core::records::RecordTraits<sdk_core::gateway::ResponseHeader> {
    using H = sdk_core::gateway::ResponseHeader;
    static constexpr std::string_view name = "ResponseHeader";
    static constexpr auto fields = std::tuple{
        field("_oprn", "_oprn", &H::oprn, Presence::MayBeAbsent),
        field("_requestID", "_requestID", &H::request_id),
        field("Z", "Z", &H::z),
        field("_code", "_code", &H::code),
        field("_mesg", "_mesg", &H::mesg, Presence::MayBeAbsent),
        field("_time", "_time", &H::time, Presence::MayBeAbsent),
        field("value", "value", &H::value, Presence::MayBeAbsent),
    };
};

template <>
struct sdk_core::records::RecordTraits<sdk_core::gateway::NotifyHeader> {
    using H = sdk_core::gateway::NotifyHeader;
    static constexpr std::string_view name = "NotifyHeader";
    static constexpr auto fields = std::tuple{
        field("_c", "_c", &H::c),
        field("_t", "_t", &H::topic),
        field("U", "U", &H::u),
    };
};

template <>
struct sdk_core::records::RecordTraits<sdk_core::gateway::SystemHeader> {
    using H = sdk_core::gateway::SystemHeader;
    static constexpr std::string_view name = "SystemHeader";
    static constexpr auto fields = std::tuple{
        field("_c", "_c", &H::c),
        field("_t", "_t", &H::t),
        field("Z", "Z", &H::z),
        field("_code", "_code", &H::code),
        field("_mesg", "_mesg", &H::mesg, Presence::MayBeAbsent),
        field("_time", "_time", &H::time),
    };
};

template <>
struct sdk_core::records::RecordTraits<sdk_core::gateway::Header> {
    using H = sdk_core::gateway::Header;
    static constexpr std::string_view name = "Header";
    static constexpr auto fields = std::tuple{
        field("_intf", "_intf", &H::intf, Presence::MayBeAbsent),
        field("_oprn", "_oprn", &H::oprn, Presence::MayBeAbsent),
        field("_atom", "_atom", &H::atom, Presence::MayBeAbsent),
        field("_c", "_c", &H::c, Presence::MayBeAbsent),
        field("_t", "_t", &H::t, Presence::MayBeAbsent),
        field("Z", "Z", &H::z, Presence::MayBeAbsent),
        field("_code", "_code", &H::code, Presence::MayBeAbsent),
        field("_mesg", "_mesg", &H::mesg, Presence::MayBeAbsent),
        field("_time", "_time", &H::time, Presence::MayBeAbsent),
    };
};
