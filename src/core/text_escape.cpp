#include "core/text_escape.hpp"

#include <fmt/format.h>

namespace sdk_core {

void append_escaped(std::string& out, std::string_view text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\0': out += "\\0"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
            } else {
                out += ch;
            }
        }
    }
}

std::string quoted_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text);
    out += '"';
    return out;
}

}  // namespace sdk_core
