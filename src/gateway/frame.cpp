#include "gateway/frame.hpp"

#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "core/json_reader.hpp"
#include "records/decode.hpp"

namespace sdk_core::gateway {

namespace {

constexpr std::string_view kKeyFunctionType = "_oxtp";

constexpr std::string_view kTopicOrderReport = "XBFTXORD";
constexpr std::string_view kTopicFill = "XBFTXFIL";
constexpr std::string_view kTopicCalendar = "NGCCALND";
constexpr std::size_t kTopicCodeLength = 8;

// Frames nest a few levels. Copying, comparing and printing a JSON value recurse once per level,
// so a frame nested deeper than this is refused before it is parsed: a hostile or broken frame
// of a few hundred kilobytes of "[" would otherwise overflow the stack.
constexpr std::size_t kMaxNesting = 128;

// Whether the text opens more than kMaxNesting arrays and objects at once (brackets inside
// strings do not count).
bool nested_too_deeply(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// A frame's value that is not valid JSON; the text goes to no user (the loop logs the frame).
DecodeError unreadable(std::string_view what, const std::exception& e) {
    return DecodeError{std::string(what) + ": " + e.what()};
}

// Reads the next JSON value of the stream; leading whitespace is skipped and nothing after the
// value is consumed beyond what the value itself needs.
DecodeResult<json> read_value(std::istream& in, std::string_view what) {
    json value;
    try {
        in >> value;
    } catch (const json::exception& e) {
        return fail(unreadable(what, e));
    }
    return value;
}

DecodeResult<IncomingMessage::Kind> classify_notify(const NotifyHeader& header, json body) {
    switch (classify_topic(header.topic)) {
    case PushTopic::OrderReport: {
        if (!body.is_object()) return fail(DecodeError::invalid_type(body, "an order report object"));
        const auto it = body.find(kKeyFunctionType);
        if (it == body.end()) return fail(DecodeError::missing_field(kKeyFunctionType));
        auto function_type = read_i64(*it);
        if (!function_type) return fail(std::move(function_type).error());
        if (is_new_order_report(*function_type)) return IncomingMessage::Order{std::move(body)};
        return IncomingMessage::OrderChanged{std::move(body)};
    }
    case PushTopic::Fill: return IncomingMessage::Filled{std::move(body)};
    case PushTopic::Calendar: {
        auto calendar = records::decode<records::Calendar>(body);
        if (!calendar) return fail(std::move(calendar).error());
        return IncomingMessage::Calendar{std::move(*calendar)};
    }
    case PushTopic::Other: return IncomingMessage::OtherNotify{std::move(body)};
    }
    return IncomingMessage::OtherNotify{std::move(body)};  // unreachable: -Wswitch reports a missing case
}

}  // namespace

std::string MethodCall::header_json(const MethodCall& call) {
    json header = json::object();
    header[std::string(kKeyFunctionCode)] = call.function_code;
    header[std::string(kKeyRequestId)] = call.request_id;
    if (!call.service_code.empty()) header[std::string(kKeyServiceCode)] = call.service_code;
    // Compact, keys in ascending byte order, non-ASCII written as it is. Codes come from our own
    // tables; should one ever hold invalid UTF-8 it is written with U+FFFD instead of throwing.
    return header.dump(-1, ' ', false, json::error_handler_t::replace);
}

PushTopic classify_topic(std::string_view topic) noexcept {
    const auto dot = topic.rfind('.');
    if (dot == std::string_view::npos) return PushTopic::Other;
    const std::string_view code = topic.substr(dot + 1);
    if (code.size() != kTopicCodeLength) return PushTopic::Other;
    if (code == kTopicOrderReport) return PushTopic::OrderReport;
    if (code == kTopicFill) return PushTopic::Fill;
    if (code == kTopicCalendar) return PushTopic::Calendar;
    return PushTopic::Other;
}

bool is_new_order_report(std::int64_t function_type) noexcept {
    return function_type == 0 || function_type == 10 || function_type == 90;
}

DecodeResult<IncomingMessage> IncomingMessage::parse(std::string_view text) {
    if (nested_too_deeply(text)) return fail(DecodeError{fmt::format("frame nested deeper than {} levels", kMaxNesting)});
    // The quick reader takes the usual frame; whatever it declines nlohmann's stream reader
    // reads from the same place, so every value and every error is nlohmann's.
    json header;
    std::optional<std::size_t> header_end = read_json_container(text, 0, header);
    std::optional<std::istringstream> in;
    if (!header_end) {
        in.emplace(std::string(text));
        ASSIGN_OR_RETURN(header, read_value(*in, "frame header"));
    }

    // The header kinds in their order of precedence; the first that decodes wins.
    std::optional<ResponseHeader> response;
    std::optional<NotifyHeader> notify;
    bool is_system = false;
    if (auto r = records::decode<ResponseHeader>(header)) {
        response = std::move(*r);
    } else if (auto n = records::decode<NotifyHeader>(header)) {
        notify = std::move(*n);
    } else if (records::decode<SystemHeader>(header)) {
        is_system = true;
    } else if (auto h = records::decode<Header>(header); !h) {
        return fail(std::move(h).error());
    }

    json body;
    if (!header_end) {
        ASSIGN_OR_RETURN(body, read_value(*in, "frame body"));
    } else if (!read_json_container(text, *header_end, body)) {
        // A fresh reader starts where the header ended, as the stream reader's second read does.
        in.emplace(std::string(text.substr(*header_end)));
        ASSIGN_OR_RETURN(body, read_value(*in, "frame body"));
    }

    if (response) return IncomingMessage{MethodResponse{std::move(response->request_id), std::move(body)}};
    if (notify) {
        ASSIGN_OR_RETURN(Kind kind, classify_notify(*notify, std::move(body)));
        return IncomingMessage{std::move(kind)};
    }
    if (is_system) return IncomingMessage{System{std::move(body)}};
    return IncomingMessage{Other{std::move(body)}};
}

}  // namespace sdk_core::gateway
