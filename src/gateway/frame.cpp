#include "gateway/frame.hpp"

#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "core/json_reader.hpp"
#include "core/json_syntax.hpp"
#include "records/decode.hpp"
#include "records/request_keys.hpp"

namespace sdk_core::gateway {

namespace {

constexpr std::string_view kTopicOrderReport = "XBFTXORD";
constexpr std::string_view kTopicFill = "XBFTXFIL";
constexpr std::string_view kTopicCalendar = "NGCCALND";
constexpr std::size_t kTopicCodeLength = 8;

// Frames nest a few levels. Copying, comparing and printing a JSON value recurse once per level,
// so a frame nested deeper than this is refused before it is parsed: a hostile or broken frame
// of a few hundred kilobytes of "[" would otherwise overflow the stack. The syntax checks
// accept the same depth.
constexpr std::size_t kMaxNesting = kMaxJsonNesting;

// JSON text never starts with a byte order mark. nlohmann's reader skips one at the start of
// every read, so the frame's two reads would each take one.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_json_whitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the value at `pos` (after optional whitespace) opens more than kMaxNesting arrays and
// objects at once (brackets inside strings do not count). The scan ends after that value, or at
// once when it is not an array or an object (it nests nothing, and anything after it is not
// read). On a value that is not valid JSON the scan may count further than a reader gets, which
// only refuses a value that does not read anyway.
bool nested_too_deeply(std::string_view text, std::size_t pos) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text.substr(pos)) {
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
        if (depth == 0) {
            if (is_json_whitespace(c)) continue;
            if (c != '[' && c != '{') return false;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return false;
        }
    }
    return false;
}

// A frame's value that is not valid JSON; the text goes to no user (the loop logs the frame).
DecodeError unreadable(std::string_view what, std::string_view why) {
    return DecodeError{std::string(what) + ": " + std::string(why)};
}

// Reads the JSON value of `text` at `pos` (after optional whitespace) and moves `pos` just past
// it; nothing after the value is read beyond what the value itself needs. The quick reader takes
// the usual object or array; whatever it declines nlohmann's stream reader reads from the same
// place, so every value and every error is nlohmann's, a lone surrogate escape read as U+FFFD
// by both.
DecodeResult<json> read_value(std::string_view text, std::size_t& pos, std::string_view what) {
    if (nested_too_deeply(text, pos)) return fail(DecodeError{fmt::format("frame nested deeper than {} levels", kMaxNesting)});
    json value;
    if (auto end = read_json_container(text, pos, value)) {
        pos = *end;
        return value;
    }
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with(kByteOrderMark)) return fail(unreadable(what, "byte order mark"));
    std::istringstream in{replace_lone_surrogate_escapes(rest)};
    try {
        in >> value;
    } catch (const json::exception& e) {
        return fail(unreadable(what, e.what()));
    }
    const auto consumed = in.tellg();  // -1 once the value took the text to its end
    pos = consumed < 0 ? text.size() : pos + static_cast<std::size_t>(consumed);
    return value;
}

// Why the body at `pos` did not read, in the JSON reader's words: where and why its syntax check
// of that one value stops, positions counted in the whole frame. A body that passes the check and
// still did not read (a number at the edge of the float range, where the two readers may round
// differently, or text that is not UTF-8, which the connection never delivers) keeps the frame
// reader's own text.
std::string body_reading_error(std::string_view text, std::size_t pos, const DecodeError& error) {
    const std::string readable = replace_lone_surrogate_escapes(text);
    if (auto checked = check_json_value(readable, pos); !checked) return display_text(checked.error());
    return error.text;
}

DecodeResult<IncomingMessage::Kind> classify_notify(const NotifyHeader& header, json body) {
    switch (classify_topic(header.topic)) {
    case PushTopic::OrderReport: {
        if (!body.is_object()) return fail(DecodeError::invalid_type(body, "an order report object"));
        const auto it = body.find(records::kKeyRequestKind);
        if (it == body.end()) return fail(DecodeError::missing_field(records::kKeyRequestKind));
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
    auto values = FrameValues::read(text);
    if (!values) return fail(std::move(values.error().error));
    return classify(std::move(*values));
}

Result<FrameValues, FrameReadError> FrameValues::read(std::string_view text) {
    FrameValues values;
    std::size_t pos = 0;
    auto header = read_value(text, pos, "frame header");
    if (!header) return fail(FrameReadError{std::move(header).error(), std::nullopt});
    values.header = std::move(*header);
    const std::size_t body_start = pos;
    auto body = read_value(text, pos, "frame body");
    if (!body) {
        FrameReadError failure{std::move(body).error(), std::nullopt};
        if (auto reply = records::decode<ResponseHeader>(values.header)) {
            std::string reason = body_reading_error(text, body_start, failure.error);
            failure.reply = UnreadableReply{std::move(reply->request_id), std::move(reason)};
        }
        return fail(std::move(failure));
    }
    values.body = std::move(*body);
    return values;
}

DecodeResult<IncomingMessage> IncomingMessage::classify(FrameValues values) {
    // The header kinds in their order of precedence; the first that decodes wins.
    const json& header = values.header;
    json& body = values.body;
    if (auto r = records::decode<ResponseHeader>(header)) {
        return IncomingMessage{MethodResponse{std::move(r->request_id), std::move(body)}};
    }
    if (auto n = records::decode<NotifyHeader>(header)) {
        ASSIGN_OR_RETURN(Kind kind, classify_notify(*n, std::move(body)));
        return IncomingMessage{std::move(kind)};
    }
    if (records::decode<SystemHeader>(header)) return IncomingMessage{System{std::move(body)}};
    if (auto h = records::decode<Header>(header); !h) return fail(std::move(h).error());
    return IncomingMessage{Other{std::move(body)}};
}

}  // namespace sdk_core::gateway
