// Fuzz target: reading an incoming gateway frame from arbitrary text.
// sources: gateway/frame.cpp
// links: sdk_records
//
// Invariants beyond "no crash, no leak, no escaping exception": a failure has a text; a read
// frame's body prints (as the frame log does) without throwing; a calendar push's record prints
// in both text layouts; whatever the quick JSON reader accepts, nlohmann's stream reader reads as
// the same value, ending at the same place, once handed the text as the frame reader hands it
// (lone surrogate escapes replaced).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/json_reader.hpp"
#include "gateway/frame.hpp"
#include "records/text_form.hpp"

namespace {

using sdk_core::json;
using sdk_core::gateway::IncomingMessage;

[[noreturn]] void violated(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant violated: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The quick reader against nlohmann at the start of the text (the frame header's place).
void check_quick_reader(std::string_view text) {
    // The reader recurses once per level; frames are bounded before it runs, so keep to that.
    std::size_t opened = 0;
    for (char c : text) opened += (c == '[' || c == '{');
    if (opened > 128) return;
    json quick;
    const auto end = sdk_core::read_json_container(text, 0, quick);
    if (!end) return;
    std::istringstream in{sdk_core::replace_lone_surrogate_escapes(text)};
    json reference;
    try {
        in >> reference;
    } catch (const json::exception&) {
        violated("quick reader accepted what nlohmann refuses", text);
    }
    in.clear();
    if (!sdk_core::identical_json(quick, reference)) violated("quick reader read another value", text);
    if (static_cast<std::size_t>(in.tellg()) != *end) violated("quick reader stopped elsewhere", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_quick_reader(text);
    auto message = IncomingMessage::parse(text);
    if (!message) {
        if (message.error().text.empty()) violated("empty failure text", text);
        return 0;
    }
    std::visit(
        [&](const auto& kind) {
            using K = std::remove_cvref_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, IncomingMessage::Calendar>) {
                std::string multi = sdk_core::records::to_multiline(kind.calendar);
                std::string single = sdk_core::records::to_single_line(kind.calendar);
                if (!multi.starts_with("Calendar {") || !single.starts_with("Calendar {"))
                    violated("calendar text", multi);
            } else {
                std::string body = kind.body.dump(-1, ' ', false, json::error_handler_t::replace);
                if (body.empty()) violated("empty body text", text);
            }
        },
        message->kind);
    return 0;
}
