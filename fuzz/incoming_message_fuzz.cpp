// Fuzz target: reading an incoming gateway frame from arbitrary text.
// sources: gateway/frame.cpp
// links: sdk_records
//
// Invariants beyond "no crash, no leak, no escaping exception": a failure has a text; a read
// frame's body prints (as the frame log does) without throwing; a calendar push's record prints
// in both text layouts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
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
