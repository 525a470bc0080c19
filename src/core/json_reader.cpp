/*
 * Reads JSON objects and arrays with a recursive-descent Reader that reports failure by return
 * value instead of exceptions. read_json_container starts it at an offset and returns the offset
 * just past the container, or nullopt when the reader declines. Strings are unescaped with
 * unpaired surrogates turned into U+FFFD, and raw non-ASCII bytes must form well-formed UTF-8.
 * replace_lone_surrogate_escapes makes the same surrogate replacement in raw text. identical_json
 * compares two values more strictly than nlohmann's equality.
 */
#include "core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace sdk_core {
namespace {

// Written in place of any unpaired surrogate, both when unescaping and when rewriting escapes in
// text.
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

constexpr bool is_high_surrogate(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `p`, or -1 when they are not there.
int code_unit_at(const char* p, const char* end) noexcept {
    // All four characters must come before end, so a short tail or a non-hex digit such as in
    // "12g4" gives -1.
    if (end - p < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit(p[i]);
        if (digit < 0) return -1;
        // Hex digits accumulate most significant first: "00e9" gives 0xE9.
        unit = unit * 16 + digit;
    }
    return unit;
}

// Thrown nowhere: every step reports "declined" through its return value, so that a frame the
// reader cannot take costs no exception on the I/O thread.
class Reader {
public:
    // pos must not exceed text.size(); read_json_container checks this before constructing.
    explicit Reader(std::string_view text, std::size_t pos) : p_(text.data() + pos), end_(text.data() + text.size()) {}

    // Offset of the cursor from the start of text; only meaningful for the same text passed to the
    // constructor.
    std::size_t position(std::string_view text) const { return static_cast<std::size_t>(p_ - text.data()); }

    // Only an object or array is taken here, after leading whitespace; whatever follows the
    // closing bracket is not examined.
    bool container(json& out) {
        skip_whitespace();
        if (p_ == end_) return false;
        if (*p_ == '{') return object(out);
        if (*p_ == '[') return array(out);
        return false;
    }

private:
    static bool is_whitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skip_whitespace() noexcept {
        while (p_ != end_ && is_whitespace(*p_)) ++p_;
    }

    // Dispatches on the first character with no whitespace skip, so callers skip first. Anything
    // unrecognised goes to number, which declines non-numbers.
    bool value(json& out) {
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out);
        case '[': return array(out);
        case '"': {
            std::string s;
            if (!string(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't': return literal("true", out, json(true));
        case 'f': return literal("false", out, json(false));
        case 'n': return literal("null", out, json(nullptr));
        default: return number(out);
        }
    }

    // The whole word must be at the cursor, so "tru" at the end of text declines. A word run into
    // letters, like "truex", passes here and is declined by after_item.
    bool literal(std::string_view word, json& out, json value) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // After an opening bracket: true (and past it) when the closing one follows at once.
    bool empty_container(char close) noexcept {
        // Whitespace before the closing bracket is allowed, so "[ ]" and "{\n}" are empty
        // containers.
        skip_whitespace();
        if (p_ == end_ || *p_ != close) return false;
        ++p_;
        return true;
    }

    // After a member or an element: a comma (more follow) or the closing bracket (done);
    // anything else declines.
    enum class Next { More, Done, Declined };
    // After a comma the whitespace is skipped so the next key or element starts at the cursor. A
    // trailing comma as in [1,] then reaches value at ']' and declines.
    Next after_item(char close) noexcept {
        skip_whitespace();
        if (p_ == end_) return Next::Declined;
        if (*p_ == ',') {
            ++p_;
            skip_whitespace();
            return Next::More;
        }
        if (*p_ == close) {
            ++p_;
            return Next::Done;
        }
        return Next::Declined;
    }

    // The object is built in place in out's map. On a decline out keeps the members read so far.
    bool object(json& out) {
        ++p_;  // '{'
        out = json::object();
        auto& members = *out.get_ptr<json::object_t*>();
        if (empty_container('}')) return true;
        for (;;) {
            // Keys must be strings; a trailing comma as in {"a":1,} declines here.
            if (p_ == end_ || *p_ != '"') return false;
            std::string key;
            if (!string(key)) return false;
            skip_whitespace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skip_whitespace();
            json member;
            if (!value(member)) return false;
            // Gateway objects come with their keys in ascending order, so the hint is usually
            // right; a repeated key keeps its last value.
            members.emplace_hint(members.end(), std::move(key), json())->second = std::move(member);
            // Done ends the object successfully; Declined makes the whole read decline.
            const Next next = after_item('}');
            if (next != Next::More) return next == Next::Done;
        }
    }

    // Elements are appended in text order; nested values recurse through value.
    bool array(json& out) {
        ++p_;  // '['
        out = json::array();
        auto& elements = *out.get_ptr<json::array_t*>();
        if (empty_container(']')) return true;
        for (;;) {
            json element;
            if (!value(element)) return false;
            elements.push_back(std::move(element));
            const Next next = after_item(']');
            if (next != Next::More) return next == Next::Done;
        }
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes. Callers pass at most 0x10FFFF, the largest value
    // a surrogate pair can combine to. For example 0xE9 becomes C3 A9.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    bool escape(std::string& out) {
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': {
            const int first = code_unit_at(p_, end_);
            if (first < 0) return false;
            p_ += 4;
            std::uint32_t cp = static_cast<std::uint32_t>(first);
            if (is_high_surrogate(cp)) {
                // Paired with the escaped low surrogate right after it; without one it is lone.
                const int second = end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u' ? code_unit_at(p_ + 2, end_) : -1;
                if (second >= 0 && is_low_surrogate(static_cast<std::uint32_t>(second))) {
                    p_ += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
                } else {
                    // A high surrogate without an escaped low one right after becomes U+FFFD.
                    // Whatever followed it is read normally afterwards.
                    cp = kReplacementCharacter;
                }
            } else if (is_low_surrogate(cp)) {
                // A low surrogate with no high one before it is replaced as well.
                cp = kReplacementCharacter;
            }
            append_utf8(out, cp);
            return true;
        }
        // Any other escape letter, such as \x, declines.
        default: return false;
        }
    }

    static bool in(unsigned char c, unsigned char lo, unsigned char hi) noexcept { return c >= lo && c <= hi; }

    // Length of the well-formed UTF-8 sequence at p_ (lead byte 0x80 or above), 0 if there is none.
    std::size_t utf8_sequence() const noexcept {
        // Accepts only shortest-form sequences of Unicode scalar values. Leads C0, C1 and F5
        // upward are refused. E0 and F0 require second bytes that exclude overlong forms. ED stops
        // below the surrogates, and F4 stops at U+10FFFF.
        const auto avail = static_cast<std::size_t>(end_ - p_);
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = b(0);
        if (in(lead, 0xC2, 0xDF)) return avail >= 2 && in(b(1), 0x80, 0xBF) ? 2 : 0;
        if (lead == 0xE0) return avail >= 3 && in(b(1), 0xA0, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        if (in(lead, 0xE1, 0xEC) || lead == 0xEE || lead == 0xEF) {
            return avail >= 3 && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        }
        if (lead == 0xED) return avail >= 3 && in(b(1), 0x80, 0x9F) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xF0) {
            return avail >= 4 && in(b(1), 0x90, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        }
        if (in(lead, 0xF1, 0xF3)) {
            return avail >= 4 && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        }
        if (lead == 0xF4) {
            return avail >= 4 && in(b(1), 0x80, 0x8F) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    // A string starting at the quotation mark under p_.
    bool string(std::string& out) {
        // ASCII runs are copied in bulk, escapes are decoded, and raw non-ASCII bytes are copied
        // only as whole well-formed sequences. A missing closing quote declines.
        ++p_;  // '"'
        for (;;) {
            // Copy the run of plain ASCII in one go.
            const char* run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++p_;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape(out)) return false;
                continue;
            }
            if (c < 0x20) return false;  // a control character must be escaped
            // A stray continuation byte or a truncated or overlong sequence gives 0 and declines.
            const std::size_t length = utf8_sequence();
            if (length == 0) return false;
            out.append(p_, length);
            p_ += length;
        }
    }

    static bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

    // Scans the number grammar with q and moves p_ only on success, so a decline leaves the cursor
    // at the number's start.
    bool number(json& out) {
        const char* start = p_;
        const char* q = p_;
        const bool negative = q != end_ && *q == '-';
        if (negative) ++q;
        if (q == end_ || !is_digit(*q)) return false;
        // A leading zero takes no more integer digits, so "01" leaves q at '1', which the check on
        // what follows then declines.
        if (*q == '0') {
            ++q;
        } else {
            while (q != end_ && is_digit(*q)) ++q;
        }
        bool is_float = false;
        if (q != end_ && *q == '.') {
            ++q;
            if (q == end_ || !is_digit(*q)) return false;
            while (q != end_ && is_digit(*q)) ++q;
            is_float = true;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            if (q != end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || !is_digit(*q)) return false;
            while (q != end_ && is_digit(*q)) ++q;
            is_float = true;
        }
        // What follows a number must end it; anything else (such as "01") is left to nlohmann.
        if (q != end_ && *q != ',' && *q != '}' && *q != ']' && !is_whitespace(*q)) return false;

        // The kind follows the text, not the value: "5.0" is stored as a double, "-5" as int64 and
        // "5" as uint64. from_chars fails on out-of-range text such as 18446744073709551616 or
        // 1e400, which declines.
        if (is_float) {
            double d = 0;
            const auto [end, ec] = std::from_chars(start, q, d);
            if (ec != std::errc{} || end != q) return false;
            out = d;
        } else if (negative) {
            std::int64_t i = 0;
            const auto [end, ec] = std::from_chars(start, q, i);
            if (ec != std::errc{} || end != q) return false;
            out = i;
        } else {
            std::uint64_t u = 0;
            const auto [end, ec] = std::from_chars(start, q, u);
            if (ec != std::errc{} || end != q) return false;
            out = u;
        }
        // The cursor is committed only after the value is stored.
        p_ = q;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

// A pos beyond the end declines. Otherwise out gets the container and the result is the offset
// past its closing bracket: " [1]x" from 0 gives 4.
std::optional<std::size_t> read_json_container(std::string_view text, std::size_t pos, json& out) {
    if (pos > text.size()) return std::nullopt;
    try {
        Reader reader(text, pos);
        if (!reader.container(out)) return std::nullopt;
        return reader.position(text);
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // nlohmann's reader gets its turn and fails the same way
    }
}

// Walks a copy of the text, tracking whether it is inside a string. Each unpaired surrogate escape
// has its four hex digits rewritten to fffd in place, so the text keeps its length.
std::string replace_lone_surrogate_escapes(std::string_view text) {
    std::string out(text);
    const char* const end = out.data() + out.size();
    bool in_string = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (!in_string) {
            // Outside strings only an opening quote matters; backslashes there are passed over.
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        // A backslash as the last character is left as it is.
        if (c != '\\' || i + 1 == out.size()) continue;
        if (out[i + 1] != 'u') {
            ++i;  // a two-character escape: an escaped reverse solidus starts no escape after it
            continue;
        }
        const int unit = code_unit_at(out.data() + i + 2, end);
        if (unit < 0) {
            ++i;  // not an escape a reader takes; left for it to refuse
            continue;
        }
        const auto first = static_cast<std::uint32_t>(unit);
        if (is_high_surrogate(first)) {
            const std::size_t next = i + 6;
            const int second = next + 1 < out.size() && out[next] == '\\' && out[next + 1] == 'u'
                                   ? code_unit_at(out.data() + next + 2, end)
                                   : -1;
            if (second >= 0 && is_low_surrogate(static_cast<std::uint32_t>(second))) {
                // Moves to the last hex digit of the low escape, and the loop's ++i steps past it:
                // a pair starting at i=10 ends with i=21.
                i = next + 5;  // a pair stays as it is
                continue;
            }
        }
        if (is_high_surrogate(first) || is_low_surrogate(first)) out.replace(i + 2, 4, "fffd");
        i += 5;
    }
    return out;
}

// Stricter than ==: the stored types must match, so integer 1 and float 1.0 differ, as do signed
// and unsigned integers of equal value. Object keys are compared pairwise in iteration order.
bool identical_json(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case json::value_t::object:
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
            if (i.key() != j.key() || !identical_json(*i, *j)) return false;
        }
        return true;
    case json::value_t::array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!identical_json(a[i], b[i])) return false;
        }
        return true;
    case json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        // Doubles must also agree in sign, so 0.0 and -0.0 differ; NaN is never identical, even to
        // itself.
        return x == y && std::signbit(x) == std::signbit(y);
    }
    // Strings, booleans, null and integers of the same stored kind use nlohmann's equality.
    default: return a == b;
    }
}

}  // namespace sdk_core
