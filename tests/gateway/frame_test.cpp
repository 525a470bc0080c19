#include "gateway/frame.hpp"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_reader.hpp"
#include "core/json_syntax.hpp"

namespace sdk_core::gateway {
namespace {

TEST(MethodCallHeader, KeysInByteOrderWithServiceCodeOnlyWhenGiven) {
    EXPECT_EQ(MethodCall::header_json({"0", "SetXBFTXOrd", "ICPXBF", true}),
              R"({"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"0"})");
    EXPECT_EQ(MethodCall::header_json({"4294967295", "AthMFAAUTHN", "", false}),
              R"({"_oprn":"AthMFAAUTHN","_requestID":"4294967295"})");
    // Escapes as JSON requires; other characters as they are.
    EXPECT_EQ(MethodCall::header_json({"1", "a\"b\\\n", "服務", false}),
              R"({"_intf":"服務","_oprn":"a\"b\\\n","_requestID":"1"})");
}

// What a frame reads as: the kind's name and, for the kinds that carry one, the request id or the
// compact body.
std::string describe(const IncomingMessage& m) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, IncomingMessage::MethodResponse>) return "MethodResponse " + k.request_id + " " + k.body.dump();
            else if constexpr (std::is_same_v<K, IncomingMessage::System>) return "System " + k.body.dump();
            else if constexpr (std::is_same_v<K, IncomingMessage::Filled>) return "Filled " + k.body.dump();
            else if constexpr (std::is_same_v<K, IncomingMessage::Order>) return "Order " + k.body.dump();
            else if constexpr (std::is_same_v<K, IncomingMessage::OrderChanged>) return "OrderChanged " + k.body.dump();
            else if constexpr (std::is_same_v<K, IncomingMessage::Calendar>) return "Calendar " + k.calendar.mark;
            else if constexpr (std::is_same_v<K, IncomingMessage::OtherNotify>) return "OtherNotify " + k.body.dump();
            else return "Other " + k.body.dump();
        },
        m.kind);
}

constexpr std::string_view kReply = R"({"_requestID":"7","Z":0,"_code":0})";
constexpr std::string_view kCalendarBody =
    R"({"domn":1,"sbdm":0,"lino":0,"mark":"M","sess":1,"c15":{"tmno":1,"stts":2,"sust":3,"next":"n","prev":"p","start":"s","finish":"f"}})";

struct FrameCase {
    std::string_view name;
    std::string text;
    std::string read;  // empty: the frame is not recognised
};

const FrameCase kFrames[] = {
    // Separators between and around the two values.
    {"no separator", std::string(kReply) + R"({"a":1})", R"(MethodResponse 7 {"a":1})"},
    {"newline and blanks", " \n" + std::string(kReply) + "\n  \t" + R"({"a":1})", R"(MethodResponse 7 {"a":1})"},
    {"text after the body is not read", std::string(kReply) + R"({"a":1} garbage {)", R"(MethodResponse 7 {"a":1})"},
    {"second body value not read", std::string(kReply) + R"({"a":1}{"b":2})", R"(MethodResponse 7 {"a":1})"},
    {"body of any kind", std::string(kReply) + "[1,\"x\"]", R"(MethodResponse 7 [1,"x"])"},
    {"repeated key: last wins", std::string(kReply) + R"({"a":1,"a":2})", R"(MethodResponse 7 {"a":2})"},
    // Header kinds and their precedence.
    {"reply with optional keys", R"({"_oprn":"GetXBFTXOrd","_requestID":"0","Z":1,"_code":2,"_mesg":null,"_time":"t","value":[1]}{})",
     "MethodResponse 0 {}"},
    {"reply in array form", R"(["op","3",0,0,null,null,null]{})", "MethodResponse 3 {}"},
    {"numeric request id is not a reply", R"({"_requestID":7,"Z":0,"_code":0}{})", "Other {}"},
    {"reply wins over push", R"({"_c":"c","_t":"a.XBFTXFIL","U":"u","_requestID":"9","Z":0,"_code":0}{})", "MethodResponse 9 {}"},
    {"reply with a numeric _oprn falls through", R"({"_oprn":5,"_requestID":"9","Z":0,"_code":0,"_c":"c","_t":"a.XBFTXFIL","U":"u"}{})",
     "Filled {}"},
    {"system header", R"({"_c":"c","_t":"t","Z":0,"_code":0,"_time":"t"}{"s":1})", R"(System {"s":1})"},
    {"system header with U is a push", R"({"_c":"c","_t":"t","Z":0,"_code":0,"_time":"t","U":"u"}{})", "OtherNotify {}"},
    {"empty header object", "{}{}", "Other {}"},
    {"header with unknown keys only", R"({"x":[1,2]}{"b":true})", R"(Other {"b":true})"},
    // Topics.
    {"fill topic", R"({"_c":"c","_t":"ab.XBFTXFIL","U":"u"}{"f":1})", R"(Filled {"f":1})"},
    {"last dot counts", R"({"_c":"c","_t":"a.XBFTXFIL.XBFTXORD","U":"u"}{"_oxtp":0})", R"(Order {"_oxtp":0})"},
    {"code without a dot", R"({"_c":"c","_t":"XBFTXFIL","U":"u"}{})", "OtherNotify {}"},
    {"code one byte longer", R"({"_c":"c","_t":"a.XBFTXFILX","U":"u"}{})", "OtherNotify {}"},
    {"code is case-sensitive", R"({"_c":"c","_t":"a.xbftxfil","U":"u"}{})", "OtherNotify {}"},
    {"other 8-byte code", R"({"_c":"c","_t":"a.ABCDEFGH","U":"u"}{})", "OtherNotify {}"},
    {"trailing dot", R"({"_c":"c","_t":"a.","U":"u"}{})", "OtherNotify {}"},
    {"calendar", R"({"_c":"c","_t":"x.NGCCALND","U":"u"})" + std::string(kCalendarBody), "Calendar M"},
    // "_oxtp" of an order report.
    {"_oxtp 0", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":0})", R"(Order {"_oxtp":0})"},
    {"_oxtp 10", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":10})", R"(Order {"_oxtp":10})"},
    {"_oxtp 90", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":90})", R"(Order {"_oxtp":90})"},
    {"_oxtp 15", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":15})", R"(OrderChanged {"_oxtp":15})"},
    {"_oxtp 20", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":20})", R"(OrderChanged {"_oxtp":20})"},
    {"_oxtp 30", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":30})", R"(OrderChanged {"_oxtp":30})"},
    {"_oxtp -1", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":-1})", R"(OrderChanged {"_oxtp":-1})"},
    // Failures.
    {"empty text", "", ""},
    {"whitespace only", " \n\t", ""},
    {"header not JSON", R"({"_requestID":)", ""},
    {"header a string", R"("x"{})", ""},
    {"header null", "null{}", ""},
    {"header a number", "12 {}", ""},
    {"known key of the wrong type", R"({"_oprn":5}{})", ""},
    {"no body", std::string(kReply), ""},
    {"only whitespace after the header", std::string(kReply) + "  \n", ""},
    {"body not JSON", std::string(kReply) + "{\"a\":", ""},
    {"order report without _oxtp", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{})", ""},
    {"_oxtp as text", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":"0"})", ""},
    {"_oxtp a fraction", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":0.0})", ""},
    {"_oxtp beyond i64", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":9223372036854775808})", ""},
    {"order report body not an object", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}[0])", ""},
    {"calendar body that does not decode", R"({"_c":"c","_t":"a.NGCCALND","U":"u"}{"domn":1})", ""},
};

TEST(IncomingMessageParse, ClassifiesFramesAndRefusesUnreadableOnes) {
    for (const auto& c : kFrames) {
        SCOPED_TRACE(c.name);
        auto message = IncomingMessage::parse(c.text);
        if (c.read.empty()) {
            EXPECT_FALSE(message.has_value()) << describe(*message);
            if (!message) {
                EXPECT_FALSE(message.error().text.empty());
            }
        } else {
            ASSERT_TRUE(message.has_value()) << message.error().text;
            EXPECT_EQ(describe(*message), c.read);
        }
    }
}

// Whatever the quick reader leaves to nlohmann after a quickly read header is read by nlohmann
// from the end of the header, as one stream read the whole frame before: the same values, the
// same error texts (lone surrogate escapes aside, which both read as U+FFFD).
TEST(IncomingMessageParse, BodiesLeftToNlohmannReadAsBefore) {
    const std::string reply = R"({"_requestID":"7","Z":0,"_code":0})";
    const auto nlohmann_body = [](const std::string& body) -> std::pair<json, std::string> {
        std::istringstream in(replace_lone_surrogate_escapes(body));
        json value;
        try {
            in >> value;
        } catch (const json::exception& e) {
            return {json(), std::string("frame body: ") + e.what()};
        }
        return {value, ""};
    };
    for (const std::string body : {" 5", R"({"big":18446744073709551616})", R"([1e-400])",
                                   R"([1e400])", R"({"a":01})", R"({"a":"\ud800"})", R"(["\udc00", 1e400])",
                                   "{\"a\":", ""}) {
        SCOPED_TRACE(body);
        const auto [value, error] = nlohmann_body(body);
        auto message = IncomingMessage::parse(reply + body);
        if (!error.empty()) {
            ASSERT_FALSE(message.has_value());
            EXPECT_EQ(message.error().text, error);
        } else {
            ASSERT_TRUE(message.has_value()) << message.error().text;
            const auto& read = std::get<IncomingMessage::MethodResponse>(message->kind).body;
            EXPECT_TRUE(identical_json(read, value)) << read.dump();
        }
    }
}

// In pushes and replies alike a lone surrogate escape reads as U+FFFD; a proper pair is the
// one character.
TEST(IncomingMessageParse, ReadsLoneSurrogateEscapesAsTheReplacementCharacter) {
    const struct {
        std::string_view name;
        std::string text, read;
    } cases[] = {
        {"fill push", R"({"_c":"c","_t":"a.XBFTXFIL","U":"u"}{"symb":"23\ud83d"})", "Filled {\"symb\":\"23\xEF\xBF\xBD\"}"},
        {"order report", R"({"_c":"c","_t":"a.XBFTXORD","U":"u"}{"_oxtp":0,"txec":"\uDC00x"})",
         "Order {\"_oxtp\":0,\"txec\":\"\xEF\xBF\xBDx\"}"},
        {"header read by nlohmann", R"({"_requestID":"\ud83d","Z":0,"_code":0,"x":18446744073709551616}{})",
         "MethodResponse \xEF\xBF\xBD {}"},
        {"body read by nlohmann", R"({"_requestID":"7","Z":0,"_code":0}["\ud83d\ude00\udc00",18446744073709551616])",
         "MethodResponse 7 [\"\xF0\x9F\x98\x80\xEF\xBF\xBD\",1.8446744073709552e+19]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = IncomingMessage::parse(c.text);
        ASSERT_TRUE(message.has_value()) << message.error().text;
        EXPECT_EQ(describe(*message), c.read);
    }
}

// A reply whose header reads and whose body does not is told apart, with its request id and the
// reading error in the JSON reader's words, positions counted in the whole frame; every other
// unreadable frame carries no reply.
TEST(FrameValuesRead, AReplyWithAnUnreadableBodyKeepsItsRequestIdAndTheReadingError) {
    const std::string reply = R"({"_requestID":"7","Z":0,"_code":0})";  // 34 bytes
    const std::string deep(129, '[');
    const struct {
        std::string_view name;
        std::string text;
        std::string reply;  // "<id>: <reason>", or empty: no reply
    } cases[] = {
        {"body cut inside an object", reply + R"({"XBFTXORD":{"comp":)", "7: EOF while parsing a value at line 1 column 54"},
        {"bare word", reply + "hello", "7: expected value at line 1 column 35"},
        {"no body", reply, "7: EOF while parsing a value at line 1 column 34"},
        {"body after a line feed", reply + "\n{\"a\" 1}", "7: expected `:` at line 2 column 6"},
        {"byte order mark", reply + "\xEF\xBB\xBF{}", "7: expected value at line 1 column 35"},
        {"body nested too deeply", reply + deep, "7: recursion limit exceeded at line 1 column 163"},
        {"lone surrogate before the fault", reply + R"({"a":"\ud83d" "b"})", "7: expected `,` or `}` at line 1 column 49"},
        {"reply in array form", R"(["op","3",0,0,null,null,null]{)", "3: EOF while parsing an object at line 1 column 30"},
        {"header not JSON", R"({"_requestID":"7","Z":0,"_code":)", ""},
        {"header nested too deeply", R"({"_requestID":"7","Z":0,"_code":0,"value":)" + deep + "}{", ""},
        {"push with an unreadable body", R"({"_c":"c","_t":"a.XBFTXFIL","U":"u"}{"symb":)", ""},
        {"numeric request id is no reply", R"({"_requestID":7,"Z":0,"_code":0}{)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto values = FrameValues::read(c.text);
        ASSERT_FALSE(values.has_value());
        EXPECT_FALSE(values.error().error.text.empty());
        const auto& unreadable = values.error().reply;
        EXPECT_EQ(unreadable ? unreadable->request_id + ": " + unreadable->reason : "", c.reply);
    }
}

// Whether a frame reads decides how its log record masks it (core/redact.hpp), by the syntax
// check: the two agree at the deepest nesting and around the largest finite number.
TEST(FrameValuesRead, ReadsExactlyWhatTheSyntaxCheckAccepts) {
    const std::string header = R"({"_requestID":"7"})";
    std::vector<std::string> bodies;
    for (const std::size_t depth : {kMaxJsonNesting - 1, kMaxJsonNesting, kMaxJsonNesting + 1}) {
        bodies.push_back(std::string(depth, '[') + std::string(depth, ']'));
        bodies.push_back(R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}");
    }
    // The largest finite value is 1.7976931348623157e308; from 1.797693134862315807937e308 on,
    // numbers round to infinity.
    for (int n = 0; n < 10000; ++n) {
        const std::string digits = std::to_string(10000 + n).substr(1);
        bodies.push_back("[1.79769313486231" + digits + "e308]");
        bodies.push_back("[-179769313486231580" + digits.substr(1) + "e286]");
        bodies.push_back("[0.179769313486231580793" + digits + "e309]");
    }
    std::size_t read = 0;
    for (const std::string& body : bodies) {
        const std::string frame = header + body;
        const bool reads = FrameValues::read(frame).has_value();
        read += reads ? 1 : 0;
        ASSERT_EQ(check_json_values(frame).has_value(), reads) << frame;
    }
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, bodies.size());
}

// Copying or printing a JSON value recurses once per level: a deeply nested frame is refused
// before it is read instead of overflowing the stack.
TEST(IncomingMessageParse, RefusesFramesNestedTooDeeply) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string reply = R"({"_requestID":"7","Z":0,"_code":0})";

    auto at_limit = IncomingMessage::parse(reply + nested(128));
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().text;
    EXPECT_EQ(describe(*at_limit).substr(0, 17), "MethodResponse 7 ");

    for (const std::string& text : {reply + nested(129),
                                    R"({"_requestID":"7","Z":0,"_code":0,"value":)" + nested(200000) + "}{}",
                                    nested(200000) + "{}"}) {
        auto message = IncomingMessage::parse(text);
        ASSERT_FALSE(message.has_value());
        EXPECT_EQ(message.error().text, "frame nested deeper than 128 levels");
    }
    // Brackets inside texts do not count.
    EXPECT_TRUE(IncomingMessage::parse(reply + R"({"a":")" + std::string(1000, '[') + R"("})").has_value());
}

// Only the header and the body are read: what follows the body is not looked at, however deep.
TEST(IncomingMessageParse, TextAfterTheBodyIsNotRead) {
    const std::string deep(130, '[');
    const std::string reply = R"({"_requestID":"7","Z":0,"_code":0})";
    const std::string push = R"({"_c":"c","_t":"a.XBFTXFIL","U":"u"})";
    const struct {
        std::string_view name;
        std::string text, read;
    } cases[] = {
        {"a push followed by brackets", push + R"({"symb":"2330"})" + deep, R"(Filled {"symb":"2330"})"},
        {"a reply, a line feed, then brackets", reply + "[1]\n" + deep + "]]", "MethodResponse 7 [1]"},
        {"a number body", reply + "5" + deep, "MethodResponse 7 5"},
        {"a text body", reply + R"("a")" + deep, R"(MethodResponse 7 "a")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = IncomingMessage::parse(c.text);
        ASSERT_TRUE(message.has_value()) << message.error().text;
        EXPECT_EQ(describe(*message), c.read);
    }
}

// JSON text does not start with a byte order mark, neither the frame nor its body; the header
// is read by the quick reader in the first cases and by nlohmann's in the last.
TEST(IncomingMessageParse, RefusesAByteOrderMarkInFrontOfEitherValue) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string reply = R"({"_requestID":"7","Z":0,"_code":0})";
    const std::string unusual_reply = R"({"_requestID":"7","Z":0,"_code":0,"x":18446744073709551616})";
    for (const std::string& text : {bom + reply + "{}", bom + " " + reply + "{}", reply + bom + "{}",
                                    reply + bom + "[1]", reply + bom + "5", unusual_reply + bom + "{}",
                                    bom + unusual_reply + "{}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IncomingMessage::parse(text).has_value());
    }
    EXPECT_TRUE(IncomingMessage::parse(unusual_reply + "{}").has_value());
}

}  // namespace
}  // namespace sdk_core::gateway
