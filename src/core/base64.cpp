/*
 * Standard Base64 with the "+/" alphabet and "=" padding. Encoding appends to the caller's string,
 * writing four characters for every three bytes. Decoding uses a 256-entry table, built at compile
 * time, that maps each character to its six-bit value. It returns nullopt for a length that is not
 * a multiple of four, for any character outside the alphabet (including "=" anywhere except the
 * end), and for non-zero bits left over by padding.
 */
#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace sdk_core::base64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kNotInAlphabet = -1;

// Every entry starts as kNotInAlphabet, and then only the 64 alphabet characters get their index,
// so any other byte decodes as invalid.
constexpr std::array<int, 256> make_reverse_table() {
    std::array<int, 256> table{};
    for (int& entry : table) entry = kNotInAlphabet;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    return table;
}

constexpr std::array<int, 256> kReverse = make_reverse_table();

int sextet(char c) noexcept { return kReverse[static_cast<unsigned char>(c)]; }

}  // namespace

void append_encoded(std::string& out, std::string_view data) {
    // Sized once and written through a pointer: a log line encodes hundreds of bytes, and a
    // push_back per character was a visible part of every record's cost.
    const std::size_t start = out.size();
    // Exact output size, with a partial group rounded up to a full one: 5 bytes give (5+2)/3*4 = 8
    // characters.
    out.resize(start + (data.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        *p++ = kAlphabet[n >> 18 & 63];
        *p++ = kAlphabet[n >> 12 & 63];
        *p++ = kAlphabet[n >> 6 & 63];
        *p++ = kAlphabet[n & 63];
    }
    // One or two bytes remain. For example "M" (0x4D) gives n = 0x4D0000, whose top sextets 19 and
    // 16 encode as "TQ==".
    const std::size_t rest = data.size() - i;
    if (rest == 0) return;
    std::uint32_t n = byte(i) << 16;
    if (rest == 2) n |= byte(i + 1) << 8;
    *p++ = kAlphabet[n >> 18 & 63];
    *p++ = kAlphabet[n >> 12 & 63];
    *p++ = rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    *p = '=';
}

std::string encode(std::string_view data) {
    std::string out;
    append_encoded(out, data);
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    // This is an upper bound, since padding removes one or two bytes from the last group.
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is recognised only in the final quartet. Any earlier "=" fails the sextet
        // lookup.
        const bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4 - padding; ++k) {
            const int value = sextet(text[i + k]);
            if (value == kNotInAlphabet) return std::nullopt;
            // Sextet k fills bits 18-6k, so four sextets rebuild the 24-bit group that encoding
            // split.
            n |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
        }
        // The bits that padding leaves unused must be zero, so each byte string has one encoding.
        if (padding == 2 && (n & 0xFFFF) != 0) return std::nullopt;
        if (padding == 1 && (n & 0xFF) != 0) return std::nullopt;
        out.push_back(static_cast<char>(n >> 16 & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>(n >> 8 & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
    }
    return out;
}

}  // namespace sdk_core::base64
