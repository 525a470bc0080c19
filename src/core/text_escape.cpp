#include "core/text_escape.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include <fmt/format.h>

namespace sdk_core {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The upper_bound in is_escaped_code_point needs these ranges sorted by first, not overlapping,
// and each with first at most last.
constexpr CodePointRange kEscapedRanges[] = {
#include "core/escape_ranges.inc"
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes there are not
// a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // min rejects overlong forms: the bytes 0xC1 0x80 decode to cp 0x40, which is below min 0x80,
    // so 0 is returned.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool is_escaped_code_point(char32_t cp) {
    auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                               [](char32_t c, const CodePointRange& r) { return c < r.first; });
    // The first range whose first exceeds cp follows the only range that could hold cp; no range
    // precedes it when cp is below every range.
    if (it == std::begin(kEscapedRanges)) return false;
    return cp <= std::prev(it)->last;
}

void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        switch (ch) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\0': out += "\\0"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        default: break;
        }
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t length = decode_utf8(text, i, cp);
        // A malformed byte is replaced on its own and the scan moves on by one byte, so each
        // offending byte yields one kReplacement.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (is_escaped_code_point(cp)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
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
