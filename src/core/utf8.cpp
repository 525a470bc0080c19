#include "core/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace sdk_core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    // text[cut] is the first byte left out: while it continues a character, that character
    // started inside the prefix and goes with it.
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation(static_cast<std::uint8_t>(text[cut]))) --cut;
    return text.substr(0, cut);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte (which rules out overlong
        // forms, surrogates and code points above U+10FFFF).
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if (lead == 0xED) {
            length = 3;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            length = 3;
        } else if (lead == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;
        }
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t valid = 1;  // bytes of the sequence that fit so far
        if (i + 1 < n) {
            const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
            if (second >= low && second <= high) {
                valid = 2;
                while (valid < length && i + valid < n &&
                       is_continuation(static_cast<std::uint8_t>(bytes[i + valid]))) {
                    ++valid;
                }
            }
        }
        if (valid == length) {
            out.append(bytes.substr(i, length));
        } else {
            out += kReplacement;
        }
        i += valid;
    }
    return out;
}

}  // namespace sdk_core
