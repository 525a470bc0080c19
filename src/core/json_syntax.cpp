// json_syntax.cpp
//
// A recursive-descent scanner that only checks. The value kinds, the order of the checks and the
// positions of the failures follow one rule: a failure found on a byte that was consumed reports
// the position after it; a failure found on a byte that was only looked at reports the position
// after that byte too (its 1-based column), capped at the end of the text.
#include "core/json_syntax.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace sdk_core {

// Each kind maps to a fixed text. The closing empty return is reached only when `kind` holds a
// value that no case names.
std::string_view message(JsonSyntaxError::Kind kind) noexcept {
    using K = JsonSyntaxError::Kind;
    switch (kind) {
    case K::EofWhileParsingList: return "EOF while parsing a list";
    case K::EofWhileParsingObject: return "EOF while parsing an object";
    case K::EofWhileParsingString: return "EOF while parsing a string";
    case K::EofWhileParsingValue: return "EOF while parsing a value";
    case K::ExpectedColon: return "expected `:`";
    case K::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case K::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case K::ExpectedSomeIdent: return "expected ident";
    case K::ExpectedSomeValue: return "expected value";
    case K::InvalidEscape: return "invalid escape";
    case K::InvalidNumber: return "invalid number";
    case K::NumberOutOfRange: return "number out of range";
    case K::ControlCharacterWhileParsingString:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case K::KeyMustBeAString: return "key must be a string";
    case K::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case K::TrailingComma: return "trailing comma";
    case K::TrailingCharacters: return "trailing characters";
    case K::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case K::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    return "";
}

std::string display_text(const JsonSyntaxError& e) {
    return fmt::format("{} at line {} column {}", message(e.kind), e.line, e.column);
}

// The same error as in the example above gives Error("expected `:`", line: 2, column: 7).
std::string debug_text(const JsonSyntaxError& e) {
    return fmt::format("Error(\"{}\", line: {}, column: {})", message(e.kind), e.line, e.column);
}

namespace {

using Kind = JsonSyntaxError::Kind;

// Powers of ten 1e0 ... 1e308 as the nearest binary64 values.
const std::array<double, 309>& powers_of_ten() {
    // The table is built once, on the first call, by reading each text "1e<k>" with strtod. Its
    // 309 entries reach 1e308; 1e309 is already beyond the largest finite binary64.
    static const std::array<double, 309> table = [] {
        std::array<double, 309> t{};
        for (std::size_t k = 0; k < t.size(); ++k) {
            std::string text = "1e" + std::to_string(k);
            t[k] = std::strtod(text.c_str(), nullptr);
        }
        return t;
    }();
    return table;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// a * 10 + b would exceed max.
template <class T>
constexpr bool overflows(T a, T b, T max) noexcept {
    // With max = 2^64 - 1: max / 10 = 1844674407370955161 and max % 10 = 5. So a =
    // 1844674407370955161 overflows only for b = 6 to 9, and any larger a overflows for every b.
    return a >= max / 10 && (a > max / 10 || b > max % 10);
}

class Scanner {
public:
    // One forward scan from `start`. The first failure is stored in error_, and every function
    // then returns false straight up, so nothing overwrites it before a run method turns it into
    // the unexpected result.
    explicit Scanner(std::string_view text, std::size_t start = 0) : text_(text), index_(start) {}

    // One value, then nothing but whitespace up to the end of the text.
    Result<void, JsonSyntaxError> run() {
        if (value() && end()) return {};
        return std::unexpected(*error_);
    }

    // Returns the index just past the value; what follows it is never looked at.
    Result<std::size_t, JsonSyntaxError> run_value() {
        if (value()) return index_;
        return std::unexpected(*error_);
    }

    // Values follow one another until only whitespace remains, and nothing is required between
    // them: "[1][2]" and "1 2" both pass. Empty text fails in the first value() with
    // EofWhileParsingValue.
    Result<void, JsonSyntaxError> run_values() {
        do {
            if (!value()) return std::unexpected(*error_);
        } while (skip_white_space());
        return {};
    }

private:
    // -- positions and failures ---------------------------------------------------------------

    JsonSyntaxError at(Kind kind, std::size_t index) const {
        std::string_view before = text_.substr(0, index);
        std::size_t last_newline = before.rfind('\n');
        std::size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
        std::size_t line = 1;
        for (std::size_t k = 0; k < start_of_line; ++k) line += text_[k] == '\n' ? 1 : 0;
        return JsonSyntaxError{kind, line, index - start_of_line};
    }
    // Failure at the current position (after the last byte taken).
    bool fail(Kind kind) {
        // Columns come out 1-based because index_ already stands past the failing byte.
        error_ = at(kind, index_);
        return false;
    }
    // Failure on the byte looked at but not taken: the position after it, capped at the end.
    bool peek_fail(Kind kind) {
        // The cap keeps the position inside the text when the byte looked at is the end itself.
        error_ = at(kind, std::min(text_.size(), index_ + 1));
        return false;
    }

    // -- bytes -------------------------------------------------------------------------------

    std::optional<char> peek() const {
        if (index_ < text_.size()) return text_[index_];
        return std::nullopt;
    }
    // '\0' is never a digit, '.', 'e' or 'E', so the number code can test the next byte without a
    // bound check. A real NUL byte there is treated like the end.
    char peek_or_null() const { return index_ < text_.size() ? text_[index_] : '\0'; }
    std::optional<char> next() {
        if (index_ < text_.size()) return text_[index_++];
        return std::nullopt;
    }
    // Returns the first non-white byte without taking it, or nullopt at the end. Callers use it
    // both as a peek and as the test for more input.
    std::optional<char> skip_white_space() {
        while (index_ < text_.size()) {
            char c = text_[index_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++index_;
        }
        return std::nullopt;
    }

    // -- document ----------------------------------------------------------------------------

    bool end() {
        // Fails on the first non-white byte after the value, reported at the column after it.
        if (skip_white_space()) return peek_fail(Kind::TrailingCharacters);
        return true;
    }

    // The first byte picks the kind. A minus is taken here, with number_start_ left on it, so that
    // rounds_to_finite reads the sign back; for a digit, number_start_ is the digit itself.
    bool value() {
        std::optional<char> c = skip_white_space();
        if (!c) return peek_fail(Kind::EofWhileParsingValue);
        switch (*c) {
        case 'n': ++index_; return ident("ull");
        case 't': ++index_; return ident("rue");
        case 'f': ++index_; return ident("alse");
        case '-':
            number_start_ = index_++;
            return number();
        case '"': ++index_; return string();
        case '[':
        case '{': {
            // depth_ drops before each bracket and is restored after the container, so at most
            // kMaxJsonNesting containers can be open at once. The next bracket fails on itself.
            if (--depth_ == 0) return peek_fail(Kind::RecursionLimitExceeded);
            ++index_;
            bool ok = *c == '[' ? array() : object();
            ++depth_;
            return ok;
        }
        default:
            if (!is_digit(*c)) return peek_fail(Kind::ExpectedSomeValue);
            number_start_ = index_;
            return number();
        }
    }

    // The first letter was taken in value(). Each remaining byte is taken before it is compared,
    // so "nulx" fails at column 4 and "nul" at the end fails with EofWhileParsingValue.
    bool ident(std::string_view rest) {
        for (char expected : rest) {
            std::optional<char> c = next();
            if (!c) return fail(Kind::EofWhileParsingValue);
            if (*c != expected) return fail(Kind::ExpectedSomeIdent);
        }
        return true;
    }

    // After "[": elements up to and including "]".
    bool array() {
        // A comma is demanded only before the second and later elements. "[1,]" fails with
        // TrailingComma on the "]"; "[,1]" reaches value() and fails with ExpectedSomeValue on the
        // comma.
        for (bool first = true;; first = false) {
            std::optional<char> c = skip_white_space();
            if (!c) return peek_fail(Kind::EofWhileParsingList);
            if (*c == ']') {
                ++index_;
                return true;
            }
            if (!first) {
                if (*c != ',') return peek_fail(Kind::ExpectedListCommaOrEnd);
                ++index_;
                std::optional<char> after = skip_white_space();
                if (!after) return peek_fail(Kind::EofWhileParsingValue);
                if (*after == ']') return peek_fail(Kind::TrailingComma);
            }
            if (!value()) return false;
        }
    }

    // After "{": members up to and including "}".
    bool object() {
        // Same shape as array(), except that after any comma the next byte must open a string key,
        // and after the key comes a colon and then a value.
        for (bool first = true;; first = false) {
            std::optional<char> c = skip_white_space();
            if (!c) return peek_fail(Kind::EofWhileParsingObject);
            if (*c == '}') {
                ++index_;
                return true;
            }
            if (!first) {
                if (*c != ',') return peek_fail(Kind::ExpectedObjectCommaOrEnd);
                ++index_;
                c = skip_white_space();
                if (!c) return peek_fail(Kind::EofWhileParsingValue);
                if (*c == '}') return peek_fail(Kind::TrailingComma);
            }
            if (*c != '"') return peek_fail(Kind::KeyMustBeAString);
            ++index_;
            if (!string()) return false;
            std::optional<char> colon = skip_white_space();
            if (!colon) return peek_fail(Kind::EofWhileParsingObject);
            if (*colon != ':') return peek_fail(Kind::ExpectedColon);
            ++index_;
            if (!value()) return false;
        }
    }

    // -- strings -----------------------------------------------------------------------------

    // After the opening quote: up to and including the closing one.
    bool string() {
        // The inner loop passes plain bytes quickly. Bytes of 0x80 and above are not checked here;
        // only a quote, a backslash or a byte below 0x20 stops the loop.
        for (;;) {
            while (index_ < text_.size()) {
                auto b = static_cast<unsigned char>(text_[index_]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++index_;
            }
            if (index_ == text_.size()) return fail(Kind::EofWhileParsingString);
            char c = text_[index_++];
            if (c == '"') return true;
            if (c != '\\') return fail(Kind::ControlCharacterWhileParsingString);
            if (!escape()) return false;
        }
    }

    // After a backslash.
    bool escape() {
        // Single-letter escapes need nothing more; "u" goes on to four hex digits.
        std::optional<char> c = next();
        if (!c) return fail(Kind::EofWhileParsingString);
        switch (*c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            return true;
        case 'u': return unicode_escape();
        default: return fail(Kind::InvalidEscape);
        }
    }

    // Four hex digits; a leading surrogate must be followed by an escaped trailing one.
    bool unicode_escape() {
        std::optional<std::uint32_t> n = hex4();
        if (!n) return false;
        if (*n >= 0xDC00 && *n <= 0xDFFF) return fail(Kind::LoneLeadingSurrogateInHexEscape);
        if (*n < 0xD800 || *n > 0xDBFF) return true;
        for (char expected : {'\\', 'u'}) {
            std::optional<char> c = peek();
            if (!c) return fail(Kind::EofWhileParsingString);
            ++index_;
            if (*c != expected) return fail(Kind::UnexpectedEndOfHexEscape);
        }
        std::optional<std::uint32_t> trailing = hex4();
        if (!trailing) return false;
        if (*trailing < 0xDC00 || *trailing > 0xDFFF) {
            return fail(Kind::LoneLeadingSurrogateInHexEscape);
        }
        return true;
    }

    std::optional<std::uint32_t> hex4() {
        if (text_.size() - index_ < 4) {
            index_ = text_.size();
            fail(Kind::EofWhileParsingString);
            return std::nullopt;
        }
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text_[index_ + k];
            std::uint32_t digit;
            if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else {
                index_ += 4;
                fail(Kind::InvalidEscape);
                return std::nullopt;
            }
            n = n * 16 + digit;
        }
        index_ += 4;
        return n;
    }

    // -- numbers -----------------------------------------------------------------------------

    // At the first digit (after any minus sign).
    bool number() {
        // "-" alone fails with EofWhileParsingValue, and "-x" with InvalidNumber after the x. In
        // "01", the "1" is only looked at, so InvalidNumber is placed at the column of the "1".
        std::optional<char> c = next();
        if (!c) return fail(Kind::EofWhileParsingValue);
        if (*c == '0') {
            if (is_digit(peek_or_null())) return peek_fail(Kind::InvalidNumber);
            return after_integer(0);
        }
        if (!is_digit(*c)) return fail(Kind::InvalidNumber);
        std::uint64_t significand = static_cast<std::uint64_t>(*c - '0');
        for (;;) {
            char d = peek_or_null();
            // The integer fits in 64 bits, so with no fraction or exponent it needs no range
            // check.
            if (!is_digit(d)) return after_integer(significand);
            auto digit = static_cast<std::uint64_t>(d - '0');
            if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
                // "18446744073709551616" stops before the final "6" with significand
                // 1844674407370955161; long_integer takes that digit as scale 1.
                return long_integer(significand);
            }
            ++index_;
            significand = significand * 10 + digit;
        }
    }

    bool after_integer(std::uint64_t significand) {
        char c = peek_or_null();
        if (c == '.') return fraction(significand, 0);
        if (c == 'e' || c == 'E') return exponent(significand, 0);
        return true;
    }

    // An integer part too long for 64 bits: further digits only scale it.
    bool long_integer(std::uint64_t significand) {
        // The digits kept are the leading ones, so the magnitude is right to within a factor of
        // ten. Near the largest double, in_range settles the result by reading the whole text
        // again.
        std::int32_t scale = 0;
        for (;;) {
            char c = peek_or_null();
            if (is_digit(c)) {
                ++index_;
                ++scale;
            } else if (c == '.') {
                return fraction(significand, scale);
            } else if (c == 'e' || c == 'E') {
                return exponent(significand, scale);
            } else {
                return in_range(significand, scale);
            }
        }
    }

    // At the decimal point.
    bool fraction(std::uint64_t significand, std::int32_t scale_before) {
        // Fraction digits join the significand while they fit, each lowering the scale by one.
        // Once it is full, the remaining digits are skipped, because they cannot change which
        // power of ten the number is near.
        ++index_;
        std::int32_t scale_after = 0;
        while (is_digit(peek_or_null())) {
            auto digit = static_cast<std::uint64_t>(peek_or_null() - '0');
            if (overflows(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
                while (is_digit(peek_or_null())) ++index_;
                char c = peek_or_null();
                if (c == 'e' || c == 'E') return exponent(significand, scale_before + scale_after);
                return in_range(significand, scale_before + scale_after);
            }
            ++index_;
            significand = significand * 10 + digit;
            --scale_after;
        }
        // No digit after the point: "1." at the end fails with EofWhileParsingValue, and "1.x"
        // with InvalidNumber after the x.
        if (scale_after == 0) {
            return peek_fail(peek() ? Kind::InvalidNumber : Kind::EofWhileParsingValue);
        }
        char c = peek_or_null();
        if (c == 'e' || c == 'E') return exponent(significand, scale_before + scale_after);
        return in_range(significand, scale_before + scale_after);
    }

    // At the "e" or "E".
    bool exponent(std::uint64_t significand, std::int32_t scale) {
        // The sign is optional, but one digit is required: "1e" fails with EofWhileParsingValue
        // and "1e+x" with InvalidNumber.
        ++index_;
        bool positive = true;
        if (peek_or_null() == '+') {
            ++index_;
        } else if (peek_or_null() == '-') {
            ++index_;
            positive = false;
        }
        std::optional<char> c = next();
        if (!c) return fail(Kind::EofWhileParsingValue);
        if (!is_digit(*c)) return fail(Kind::InvalidNumber);
        std::int32_t value = *c - '0';
        while (is_digit(peek_or_null())) {
            std::int32_t digit = peek_or_null() - '0';
            ++index_;
            // The digit is already taken when this is checked. "1e99999999999" fails, while
            // "0e99999999999" and "1e-99999999999" are accepted as zero or an underflow.
            if (overflows(value, digit, std::numeric_limits<std::int32_t>::max())) {
                // The exponent alone is beyond any binary64: infinity fails, zero is fine.
                if (significand != 0 && positive) return fail(Kind::NumberOutOfRange);
                while (is_digit(peek_or_null())) ++index_;
                return true;
            }
            value = value * 10 + digit;
        }
        std::int64_t total = positive ? std::int64_t{scale} + value : std::int64_t{scale} - value;
        // Clamping keeps the sum of scale and exponent in the int32 that in_range takes.
        total = std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max());
        return in_range(significand, static_cast<std::int32_t>(total));
    }

    // significand * 10^scale (the number's leading digits and where they stand; the number
    // ends at the current position) is a finite binary64 once rounded to nearest. The product
    // here is rounded more than once, so near the largest finite value the number's whole text
    // decides, read as the reader reads it.
    bool in_range(std::uint64_t significand, std::int32_t scale) {
        // A scale of at most 308 in size needs one multiplication. A negative one never overflows,
        // so it is accepted as it is. A positive one checks the text again only above half the
        // largest double, since several roundings cannot carry a smaller product past it.
        const auto& powers = powers_of_ten();
        double f = static_cast<double>(significand);
        std::int64_t e = scale;
        for (;;) {
            auto magnitude = static_cast<std::uint64_t>(e < 0 ? -e : e);
            if (magnitude < powers.size()) {
                if (e >= 0) {
                    f *= powers[magnitude];
                    if (f > std::numeric_limits<double>::max() / 2 && !rounds_to_finite()) {
                        return fail(Kind::NumberOutOfRange);
                    }
                }
                return true;
            }
            // A zero significand stays zero at any scale. A nonzero one (at least 1) times 10^309
            // or more exceeds any binary64.
            if (f == 0.0) return true;
            if (e >= 0) return fail(Kind::NumberOutOfRange);
            // A scale of -400, for example, becomes -92 after one step, which the table covers;
            // the next pass then accepts it.
            f /= 1e308;
            e += 308;
        }
    }

    // The number from number_start_ to the current position, rounded to nearest, is finite.
    bool rounds_to_finite() const {
        // from_chars reads the leading minus and the exponent's sign. Out of range it reports
        // result_out_of_range, and end == last demands that the whole number was read.
        double value = 0;
        const char* last = text_.data() + index_;
        const auto [end, error] = std::from_chars(text_.data() + number_start_, last, value);
        return error == std::errc{} && end == last && std::isfinite(value);
    }

    std::string_view text_;
    std::size_t index_;
    std::size_t number_start_ = 0;  // where the number being checked begins
    // Levels of nesting still allowed, one more than kMaxJsonNesting at the top: the level that
    // takes it to zero is one too deep.
    std::size_t depth_ = kMaxJsonNesting + 1;
    // Set once, by the first failure.
    std::optional<JsonSyntaxError> error_;
};

}  // namespace

Result<void, JsonSyntaxError> check_json_document(std::string_view text) {
    return Scanner(text).run();
}

Result<std::size_t, JsonSyntaxError> check_json_value(std::string_view text, std::size_t pos) {
    // A pos past the end is clamped, so it acts like the end and fails with EofWhileParsingValue.
    return Scanner(text, std::min(pos, text.size())).run_value();
}

Result<void, JsonSyntaxError> check_json_values(std::string_view text) { return Scanner(text).run_values(); }

// Empty input is valid. The lead byte fixes the length of the sequence and the range of the second
// byte; each later byte must lie in 80-BF. A sequence cut short by the end fails.
bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        // C0, C1 and F5 to FF never lead: C0 and C1 could only encode overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            // ED A0 80, which would be U+D800, fails here on its second byte.
            if (b == 0xED) high = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length) return false;
        if (byte(i + 1) < low || byte(i + 1) > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace sdk_core
