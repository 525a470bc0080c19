// web_url.cpp
//
// A browser-style URL parser for absolute URLs (no base URL): scheme, authority, host, port,
// path, query and fragment, with the failure kinds of web URL parsers. The state machine is
// written as straight-line code over the few shapes an absolute URL can take: a special
// scheme (http, https, ws, wss, ftp) always has an authority, "file" has an optional host and
// no port, any other scheme has an authority only when "//" follows the colon.
#include "core/web_url.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

namespace sdk_core {

// A message for each error kind; a value that no case names falls through the switch and yields an
// empty view.
std::string_view text(WebUrlError e) noexcept {
    switch (e) {
    case WebUrlError::EmptyHost: return "empty host";
    case WebUrlError::IdnaError: return "invalid international domain name";
    case WebUrlError::InvalidPort: return "invalid port number";
    case WebUrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case WebUrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case WebUrlError::InvalidDomainCharacter: return "invalid domain character";
    case WebUrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case WebUrlError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
    case WebUrlError::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn’t have a host to set";
    case WebUrlError::Overflow: return "URLs more than 4 GB are not supported";
    }
    return {};
}

std::string display_text(WebUrlError e) { return std::string(text(e)); }

// The enumerator's name, for debug output; like text, it is empty for a value that no case names.
std::string debug_text(WebUrlError e) {
    switch (e) {
    case WebUrlError::EmptyHost: return "EmptyHost";
    case WebUrlError::IdnaError: return "IdnaError";
    case WebUrlError::InvalidPort: return "InvalidPort";
    case WebUrlError::InvalidIpv4Address: return "InvalidIpv4Address";
    case WebUrlError::InvalidIpv6Address: return "InvalidIpv6Address";
    case WebUrlError::InvalidDomainCharacter: return "InvalidDomainCharacter";
    case WebUrlError::RelativeUrlWithoutBase: return "RelativeUrlWithoutBase";
    case WebUrlError::RelativeUrlWithCannotBeABaseBase: return "RelativeUrlWithCannotBeABaseBase";
    case WebUrlError::SetHostOnCannotBeABaseUrl: return "SetHostOnCannotBeABaseUrl";
    case WebUrlError::Overflow: return "Overflow";
    }
    return {};
}

namespace {

using Fail = std::unexpected<WebUrlError>;

// Returns a port only for the schemes with one; "file" is special but has none, which is why
// is_special tests it separately.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special(std::string_view scheme) { return default_port(scheme).has_value() || scheme == "file"; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Precondition: c is a hexadecimal digit. Decimal and octal digits take the first branch, so
// parse_ipv4_number can use this function for every radix.
unsigned hex_value(char c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(to_lower(c) - 'a' + 10);
}

// --- percent-encoding -------------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets nest. Every byte below 0x20 or above 0x7e is encoded in every set, and C0Control adds
// nothing to that. Query adds five characters, SpecialQuery and Path add more on top of Query, and
// Userinfo adds more on top of Path. Fragment is its own list.
bool must_encode(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e) return true;
    auto fragment = [c] { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; };
    auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    auto path = [&] { return query() || c == '?' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return fragment();
    case EncodeSet::Query: return query();
    case EncodeSet::SpecialQuery: return query() || c == '\'';
    case EncodeSet::Path: return path();
    case EncodeSet::Userinfo:
        return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
               c == ']' || c == '^' || c == '|';
    }
    return true;
}

// Each byte is encoded on its own with upper-case hex digits, so a two-byte UTF-8 character
// becomes two %XX triples, and a space in the Query set becomes "%20".
void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        } else {
            out += ch;
        }
    }
}

std::string encoded(std::string_view bytes, EncodeSet set) {
    std::string out;
    append_encoded(out, bytes, set);
    return out;
}

// A '%' that is not followed by two hex digits is copied as it is, so "%4" and "%zz" stay
// unchanged, while "%41" becomes "A".
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
            out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// --- UTF-8 --------------------------------------------------------------------------------

std::optional<std::u32string> decode_utf8(std::string_view in) {
    // Strict decoding: one malformed byte makes the whole text fail instead of being replaced, and
    // domain_to_ascii turns that failure into IdnaError.
    std::u32string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if (b0 >= 0xc2 && b0 <= 0xdf) {
            extra = 1, cp = b0 & 0x1fu;
        } else if (b0 >= 0xe0 && b0 <= 0xef) {
            extra = 2, cp = b0 & 0x0fu;
        } else if (b0 >= 0xf0 && b0 <= 0xf4) {
            extra = 3, cp = b0 & 0x07u;
        } else {
            return std::nullopt;
        }
        // Fails when the continuation bytes would run past the end; a one-byte character skips
        // this check.
        if (i + static_cast<std::size_t>(extra) >= in.size() && extra > 0) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
            if ((b & 0xc0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3fu);
        }
        // Two-byte forms need no minimum check because the leads 0xC0 and 0xC1 were already
        // refused. Three- and four-byte forms are checked for overlong encodings, and surrogates
        // are refused at any length.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return std::nullopt;
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// --- Punycode (RFC 3492) --------------------------------------------------------------------

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
// Every code point below kInitialN is copied as a basic character instead of being encoded.
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Scales the accumulated delta down, by kDamp after the first encoded code point and by 2 after
// that. It then counts how many divisions by kBase - kTmin bring delta under the threshold, and
// derives the next bias from that count.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Clamps k - bias into the range kTmin to kTmax. With bias 72, k = 36 gives 1, k = 80 gives 8 and
// k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTmin;
    if (k >= bias + kTmax) return kTmax;
    return k - bias;
}

// Digit values 0 to 25 map to 'a' to 'z', and 26 to 35 map to '0' to '9'.
char punycode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Copies the ASCII code points first, then a '-' if any were copied, then encodes the others in
// rising code point order as variable-length deltas. Returns nullopt when delta would overflow 32
// bits.
std::optional<std::string> punycode_encode(const std::u32string& in) {
    std::string out;
    for (char32_t c : in)
        if (c < 0x80) out += static_cast<char>(c);
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0) out += '-';
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < in.size()) {
        std::uint32_t m = kMax;
        for (char32_t c : in)
            if (c >= n && c < m) m = c;
        // Checks that (m - n) * (handled + 1) fits in what delta has left before adding it.
        if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : in) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c == n) {
                std::uint32_t q = delta;
                // Writes delta as a variable-length integer: a digit of value t or more means more
                // digits follow, and the first digit below t ends it.
                for (std::uint32_t k = kBase;; k += kBase) {
                    const std::uint32_t t = threshold(k, bias);
                    if (q < t) break;
                    out += punycode_digit(t + (q - t) % (kBase - t));
                    q = (q - t) / (kBase - t);
                }
                out += punycode_digit(q);
                // The bias adapts after each code point is written; handled == basic marks the
                // first one, which uses the larger damping.
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return out;
}

// Splits the input at its last '-'. The part before it must be ASCII and is copied as it is; the
// part after it encodes the inserted code points. With no '-', the whole input is encoded digits.
std::optional<std::u32string> punycode_decode(std::string_view in) {
    std::u32string out;
    std::size_t pos = 0;
    if (const auto dash = in.rfind('-'); dash != std::string_view::npos) {
        for (std::size_t i = 0; i < dash; ++i) {
            if (static_cast<unsigned char>(in[i]) >= 0x80) return std::nullopt;
            out += static_cast<char32_t>(in[i]);
        }
        pos = dash + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (pos < in.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= in.size()) return std::nullopt;
            const char c = in[pos++];
            std::uint32_t digit = 0;
            if (is_digit(c)) digit = static_cast<std::uint32_t>(c - '0') + 26;
            else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z') digit = static_cast<std::uint32_t>(c - 'A');
            else return std::nullopt;
            // The overflow checks on i += digit * w and on w *= kBase - t keep the 32-bit state
            // from wrapping.
            if (digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        // i counts insertion states over length positions: i / length advances the code point n,
        // and i % length is where it goes. For example, i = 7 with length 3 adds 2 to n and
        // inserts at index 1.
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > kMax - n) return std::nullopt;
        n += i / length;
        i %= length;
        // Refuses surrogates, code points above U+10FFFF, and code points below 0x80, which would
        // have been copied as basic characters instead.
        if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff) || n < 0x80) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// --- international domain names -------------------------------------------------------------

locale_t utf8_ctype() {
    // Created once, on the first call. When the locale is not available, newlocale yields null,
    // and domain_to_ascii then passes non-ASCII code points through without checking or lowering
    // them.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool is_ignored(char32_t c) {
    return c == 0x00ad || c == 0x034f || (c >= 0x180b && c <= 0x180d) || c == 0x200b || c == 0x2060 ||
           (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff;
}

bool is_space_like(char32_t c) {
    return c == 0x00a0 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_disallowed(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || (c >= 0xe000 && c <= 0xf8ff) || c >= 0xf0000 ||
           (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe || c == 0xfffd || (c >= 0x2028 && c <= 0x202e);
}

// Maps the host to its ASCII form: lower case, non-ASCII labels as "xn--" Punycode. ASCII
// characters that are not allowed in a host pass through here; the caller rejects them.
Result<std::string, WebUrlError> domain_to_ascii(std::string_view bytes) {
    // Text that is not well-formed UTF-8 fails as IdnaError before any mapping.
    auto decoded = decode_utf8(bytes);
    if (!decoded) return Fail(WebUrlError::IdnaError);
    std::u32string mapped;
    for (char32_t c : *decoded) {
        if (c < 0x80) {
            mapped += static_cast<char32_t>(to_lower(static_cast<char>(c)));
        } else if (c == 0x3002 || c == 0xff0e || c == 0xff61) {
            mapped += U'.';
        } else if (c >= 0xff01 && c <= 0xff5e) {
            mapped += static_cast<char32_t>(to_lower(static_cast<char>(c - 0xfee0)));
        } else if (is_ignored(c)) {
        } else if (is_space_like(c)) {
            // Becomes an ASCII space, which parse_host later rejects as a forbidden domain
            // character.
            mapped += U' ';
        } else if (is_disallowed(c)) {
            return Fail(WebUrlError::IdnaError);
        } else if (const locale_t locale = utf8_ctype(); locale != static_cast<locale_t>(nullptr)) {
            const auto wc = static_cast<wint_t>(c);
            // Non-printable code points fail; printable ones are lower-cased under the UTF-8 ctype
            // locale.
            if (!iswprint_l(wc, locale)) return Fail(WebUrlError::IdnaError);
            mapped += static_cast<char32_t>(towlower_l(wc, locale));
        } else {
            mapped += c;
        }
    }

    // Splits the mapped text at each '.' and keeps empty labels, so "a..b." yields the labels a,
    // "", b and "", and the dots come back unchanged in the output.
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = mapped.find(U'.', start);
        const std::u32string label = mapped.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
        bool ascii = true;
        for (char32_t c : label) ascii = ascii && c < 0x80;
        if (ascii) {
            std::string text;
            for (char32_t c : label) text += static_cast<char>(c);
            // A label written as "xn--" must decode to a non-empty text with no disallowed or
            // upper-case code points. It is kept as written, not re-encoded.
            if (text.starts_with("xn--")) {
                // The encoded label must decode to what a mapped Unicode label may hold.
                auto unicode = punycode_decode(std::string_view(text).substr(4));
                if (!unicode || unicode->empty()) return Fail(WebUrlError::IdnaError);
                for (char32_t c : *unicode)
                    if (is_disallowed(c) || (c >= U'A' && c <= U'Z')) return Fail(WebUrlError::IdnaError);
            }
            out += text;
        } else {
            // A label whose code points are all non-ASCII encodes without the '-' delimiter, since
            // punycode_encode adds it only after copied ASCII.
            auto puny = punycode_encode(label);
            if (!puny) return Fail(WebUrlError::IdnaError);
            out += "xn--" + *puny;
        }
        if (dot == std::u32string::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

// --- IP addresses ---------------------------------------------------------------------------

// A part of an IPv4 address: decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
struct Ipv4Number {
    // TooLarge still counts as a number. ends_in_a_number therefore routes such a host to
    // parse_ipv4, which fails it as InvalidIpv4Address instead of keeping it as a domain.
    enum class Status { NotANumber, TooLarge, Ok };
    Status status = Status::NotANumber;
    std::uint32_t value = 0;
};

// A "0x" or "0X" prefix selects hexadecimal and a lone leading '0' selects octal, so "0x7f" is
// 127, "017" is 15 and "0x" alone is 0. An empty part, or a digit outside the radix, gives
// NotANumber.
Ipv4Number parse_ipv4_number(std::string_view in) {
    if (in.empty()) return {};
    unsigned radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    for (char c : in) {
        const bool ok = radix == 16 ? is_hex(c) : radix == 8 ? (c >= '0' && c <= '7') : is_digit(c);
        if (!ok) return {};
    }
    std::uint64_t value = 0;
    for (char c : in) {
        value = value * radix + hex_value(c);
        // value is 64-bit, so the product cannot wrap before this check stops at the first value
        // above 32 bits.
        if (value > kMax) return {Ipv4Number::Status::TooLarge, 0};
    }
    return {Ipv4Number::Status::Ok, static_cast<std::uint32_t>(value)};
}

// Looks at the last label, or at the label before a single trailing dot: "a.b.1." tests "1", and
// "." tests nothing. An all-digit label counts even when it is not valid octal, such as "08", so
// parse_ipv4 rejects it instead of it passing as a domain.
bool ends_in_a_number(std::string_view domain) {
    std::string_view last = domain;
    if (const auto dot = domain.rfind('.'); dot != std::string_view::npos) {
        last = domain.substr(dot + 1);
        if (last.empty()) {
            const std::string_view before = domain.substr(0, dot);
            if (before.empty()) return false;
            const auto prev = before.rfind('.');
            last = prev == std::string_view::npos ? before : before.substr(prev + 1);
        }
    }
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).status != Ipv4Number::Status::NotANumber;
}

Result<std::string, WebUrlError> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = domain.find('.', start);
        parts.push_back(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return Fail(WebUrlError::InvalidIpv4Address);
    std::vector<std::uint32_t> numbers;
    for (auto part : parts) {
        const Ipv4Number number = parse_ipv4_number(part);
        if (number.status != Ipv4Number::Status::Ok) return Fail(WebUrlError::InvalidIpv4Address);
        numbers.push_back(number.value);
    }
    std::uint32_t address = numbers.back();
    numbers.pop_back();
    // With three leading parts, the last part must fit in 8 bits (kMax >> 24 is 255); with no
    // leading parts it may use all 32.
    if (address > (kMax >> (8 * numbers.size()))) return Fail(WebUrlError::InvalidIpv4Address);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (numbers[k] > 255) return Fail(WebUrlError::InvalidIpv4Address);
        address += numbers[k] << (8 * (3 - k));
    }
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff);
}

// Reads up to eight 16-bit pieces of at most four hex digits each, records one "::" as compress,
// and accepts a dotted IPv4 tail that fills two pieces. Serializes in lower-case hex with the
// longest zero run shortened.
Result<std::string, WebUrlError> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
    const auto fail = Fail(WebUrlError::InvalidIpv6Address);
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        // A leading "::" counts the first piece as zero and records the compression after it.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return fail;
        if (in[p] == ':') {
            if (compress) return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && p < in.size() && is_hex(in[p])) {
            value = value * 16 + hex_value(in[p]);
            ++p, ++length;
        }
        // A '.' after the digits means they began an IPv4 tail. p steps back so they are read
        // again as decimal numbers, two numbers per piece, which needs two free pieces (piece at
        // most 6).
        if (p < in.size() && in[p] == '.') {
            if (length == 0) return fail;
            p -= length;
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> part;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4) ++p;
                    else return fail;
                }
                if (p >= in.size() || !is_digit(in[p])) return fail;
                while (p < in.size() && is_digit(in[p])) {
                    const auto digit = static_cast<unsigned>(in[p] - '0');
                    // A number may not have a leading zero, so "01" fails while "0" alone is
                    // accepted.
                    if (!part) part = digit;
                    else if (*part == 0) return fail;
                    else part = *part * 10 + digit;
                    if (*part > 255) return fail;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        }
        // A ':' must be followed by more text, so a trailing "1:" fails; the second ':' of "::" is
        // handled at the top of the next loop.
        if (p < in.size() && in[p] == ':') {
            ++p;
            if (p >= in.size()) return fail;
        } else if (p < in.size()) {
            return fail;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces written after the compression to the end. "1::2" leaves address[0] = 1,
        // compress 2, address[2] = 2 and piece 3; one swap puts 2 at address[7], giving
        // 1:0:0:0:0:0:0:2.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece, --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }

    // The longest run of two or more zero pieces (the first of equal runs) becomes "::".
    std::size_t best_start = 8, best_length = 1;
    // best_length starts at 1, so a single zero piece is never shortened.
    for (std::size_t k = 0; k < 8;) {
        if (address[k] != 0) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < 8 && address[end] == 0) ++end;
        if (end - k > best_length) best_start = k, best_length = end - k;
        k = end;
    }
    std::string out = "[";
    for (std::size_t k = 0; k < 8; ++k) {
        // The run adds one ':' after the previous piece's separator, or "::" at the start, and k
        // skips the run. 1:0:0:0:0:0:0:2 prints "[1::2]", and 0:0:0:0:0:0:0:1 prints "[::1]".
        if (k == best_start) {
            out += k == 0 ? "::" : ":";
            k += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", address[k]);
        if (k != 7) out += ':';
    }
    out += ']';
    return out;
}

// --- hosts ----------------------------------------------------------------------------------

bool is_forbidden_domain_char(char c) {
    // Checked after percent-decoding and mapping, so a "%2F" or a mapped space in a host still
    // fails here.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x1f || u == 0x7f || c == ' ' || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' ||
           c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// Unlike the domain set, this one allows '%' and controls other than NUL, tab, CR and LF;
// parse_opaque_host percent-encodes the controls it keeps.
bool is_forbidden_opaque_char(char c) {
    return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

Result<std::string, WebUrlError> parse_ipv6_host(std::string_view in) {
    // The caller has already checked the leading '['. The brackets are stripped before parsing,
    // and parse_ipv6 puts them back in its output.
    if (!in.ends_with(']') || in.size() < 2) return Fail(WebUrlError::InvalidIpv6Address);
    return parse_ipv6(in.substr(1, in.size() - 2));
}

// The host of a special URL (and of a file URL).
Result<std::string, WebUrlError> parse_host(std::string_view in) {
    if (in.starts_with('[')) return parse_ipv6_host(in);
    // Percent-decoding comes before the IDNA mapping, so "%41.com" becomes "a.com".
    ASSIGN_OR_RETURN(std::string domain, domain_to_ascii(percent_decode(in)));
    // A host that maps to nothing, such as one made only of ignored code points, fails as
    // EmptyHost.
    if (domain.empty()) return Fail(WebUrlError::EmptyHost);
    for (char c : domain)
        if (is_forbidden_domain_char(c)) return Fail(WebUrlError::InvalidDomainCharacter);
    if (ends_in_a_number(domain)) return parse_ipv4(domain);
    return domain;
}

// The host of a URL with another scheme: kept as written, controls percent-encoded.
Result<std::string, WebUrlError> parse_opaque_host(std::string_view in) {
    // No percent-decoding, IDNA mapping or lower-casing happens here, so "Ex%41" stays "Ex%41".
    if (in.starts_with('[')) return parse_ipv6_host(in);
    for (char c : in)
        if (is_forbidden_opaque_char(c)) return Fail(WebUrlError::InvalidDomainCharacter);
    return encoded(in, EncodeSet::C0Control);
}

// --- paths ----------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// Matches the encoded dots without regard to case, so ".%2E", "%2e." and "%2E%2e" all count. The
// size check avoids building a lowered copy of longer segments.
bool is_double_dot(std::string_view s) {
    if (s == "..") return true;
    if (s.size() != 4 && s.size() != 6) return false;
    std::string lower;
    for (char c : s) lower += to_lower(c);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Accepts '|' as well as ':' after the letter; parse_path turns a leading "C|" into "C:".
bool is_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }

// Reads path segments up to "?", "#" or the end; returns the rest of the input.
std::string_view parse_path(std::string_view in, bool special, bool file, std::vector<std::string>& segments) {
    // A backslash separates segments only in special URLs.
    const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    while (true) {
        std::size_t end = 0;
        while (end < in.size() && !is_slash(in[end]) && in[end] != '?' && in[end] != '#') ++end;
        const std::string_view raw = in.substr(0, end);
        const bool slash_follows = end < in.size() && is_slash(in[end]);
        // ".." removes the last segment, except a lone drive letter of a file URL. At the end of
        // the path it adds an empty segment so the result ends in '/': "a/.." gives "/" and
        // "a/b/.." gives "/a/".
        if (is_double_dot(raw)) {
            const bool keep_drive = file && segments.size() == 1 && is_drive_letter(segments[0]);
            if (!segments.empty() && !keep_drive) segments.pop_back();
            if (!slash_follows) segments.emplace_back();
        } else if (is_single_dot(raw)) {
            if (!slash_follows) segments.emplace_back();
        } else {
            // Only ordinary segments are percent-encoded; the dot segments are matched in their
            // raw form first.
            std::string segment = encoded(raw, EncodeSet::Path);
            if (file && segments.empty() && is_drive_letter(segment)) segment[1] = ':';
            segments.push_back(std::move(segment));
        }
        // The returned rest starts at '?' or '#', or is empty at the end of the input.
        if (!slash_follows) return in.substr(end);
        in.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<std::uint16_t> WebUrl::port_or_known_default() const {
    if (port) return port;
    return default_port(scheme);
}

std::optional<std::string> WebUrl::host_name() const {
    if (!host) return std::nullopt;
    // An IPv6 host is stored with its brackets; the name drops them.
    if (host->starts_with('[')) return host->substr(1, host->size() - 2);
    return host;
}

Result<WebUrl, WebUrlError> parse_web_url(std::string_view raw) {
    // An input whose length does not fit in 32 bits fails as Overflow before any scan.
    if (raw.size() > std::numeric_limits<std::uint32_t>::max()) return Fail(WebUrlError::Overflow);

    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(raw.size());
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    std::string_view in = cleaned;

    WebUrl url;
    std::size_t scheme_end = 0;
    // A scheme starts with a letter and continues with letters, digits, '+', '-' or '.', and must
    // end at a ':'. Anything else, a bare "example.com" included, is RelativeUrlWithoutBase.
    if (in.empty() || !is_alpha(in[0])) return Fail(WebUrlError::RelativeUrlWithoutBase);
    while (scheme_end < in.size() &&
           (is_alpha(in[scheme_end]) || is_digit(in[scheme_end]) || in[scheme_end] == '+' || in[scheme_end] == '-' ||
            in[scheme_end] == '.'))
        ++scheme_end;
    if (scheme_end >= in.size() || in[scheme_end] != ':') return Fail(WebUrlError::RelativeUrlWithoutBase);
    for (char c : in.substr(0, scheme_end)) url.scheme += to_lower(c);
    in.remove_prefix(scheme_end + 1);

    const bool special = is_special(url.scheme);
    const bool file = url.scheme == "file";
    const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    std::vector<std::string> segments;
    // Only the last branch below sets opaque_path. Serialization then uses it in place of
    // segments.
    std::optional<std::string> opaque_path;

    // Authority: user information, host and port, up to the first "/", "?" or "#".
    const auto parse_authority = [&](std::string_view rest) -> Result<std::string_view, WebUrlError> {
        // Writes the user information, host and port into url through the capture. Returns what
        // follows the port, starting at '/', '\', '?', '#' or the end.
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
        bool has_userinfo = false;
        if (const auto at = rest.substr(0, end).rfind('@'); at != std::string_view::npos) {
            has_userinfo = true;
            const std::string_view userinfo = rest.substr(0, at);
            rest.remove_prefix(at + 1);
            if (userinfo.empty() && !rest.empty() && (is_slash(rest[0]) || rest[0] == '?' || rest[0] == '#'))
                return Fail(WebUrlError::EmptyHost);
            // The first ':' splits user from password, so later colons belong to the password and
            // are percent-encoded there.
            const auto colon = userinfo.find(':');
            url.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                url.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        }
        std::size_t host_end = 0;
        bool in_brackets = false;
        while (host_end < rest.size()) {
            const char c = rest[host_end];
            // A ':' inside brackets belongs to an IPv6 address, not to a port.
            if ((c == ':' && !in_brackets) || is_slash(c) || c == '?' || c == '#') break;
            if (c == '[') in_brackets = true;
            if (c == ']') in_brackets = false;
            ++host_end;
        }
        const std::string_view host_text = rest.substr(0, host_end);
        rest.remove_prefix(host_end);
        if (host_text.empty() && (special || has_userinfo)) return Fail(WebUrlError::EmptyHost);
        if (special) {
            ASSIGN_OR_RETURN(url.host, parse_host(host_text));
        } else {
            ASSIGN_OR_RETURN(url.host, parse_opaque_host(host_text));
        }
        if (url.host->empty() && rest.starts_with(':')) return Fail(WebUrlError::EmptyHost);
        if (rest.starts_with(':')) {
            rest.remove_prefix(1);
            std::uint32_t port = 0;
            bool any_digit = false;
            while (!rest.empty()) {
                const char c = rest[0];
                if (is_digit(c)) {
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    // The check runs after each digit, so a long run of digits fails before port
                    // can wrap. Leading zeros pass, so "0080" is 80.
                    if (port > 65535) return Fail(WebUrlError::InvalidPort);
                    any_digit = true;
                } else if (c == '/' || c == '\\' || c == '?' || c == '#') {
                    break;
                } else {
                    return Fail(WebUrlError::InvalidPort);
                }
                rest.remove_prefix(1);
            }
            if (any_digit && default_port(url.scheme) != static_cast<std::uint16_t>(port))
                url.port = static_cast<std::uint16_t>(port);
        }
        return rest;
    };

    if (file) {
        url.host = "";
        if (!in.empty() && is_slash(in[0])) {
            in.remove_prefix(1);
            if (!in.empty() && is_slash(in[0])) {
                in.remove_prefix(1);
                std::size_t end = 0;
                while (end < in.size() && !is_slash(in[end]) && in[end] != '?' && in[end] != '#') ++end;
                const std::string_view host_text = in.substr(0, end);
                if (!is_drive_letter(host_text)) {
                    if (!host_text.empty()) {
                        ASSIGN_OR_RETURN(std::string host, parse_host(host_text));
                        url.host = host == "localhost" ? std::string() : std::move(host);
                    }
                    in.remove_prefix(end);
                    if (!in.empty() && is_slash(in[0])) in.remove_prefix(1);
                }
            }
        }
        in = parse_path(in, true, true, segments);
    } else if (special) {
        while (!in.empty() && is_slash(in[0])) in.remove_prefix(1);
        // Any number of slashes or backslashes before the authority has been skipped, so "http:a",
        // "http:/a" and "http:\\a" all give host "a".
        ASSIGN_OR_RETURN(in, parse_authority(in));
        if (!in.empty() && is_slash(in[0])) in.remove_prefix(1);
        in = parse_path(in, true, false, segments);
    } else if (in.starts_with("//")) {
        ASSIGN_OR_RETURN(in, parse_authority(in.substr(2)));
        if (in.starts_with('/')) in = parse_path(in.substr(1), false, false, segments);
    } else if (in.starts_with('/')) {
        in = parse_path(in.substr(1), false, false, segments);
    } else {
        // The opaque path runs to '?' or '#', and only bytes outside 0x20 to 0x7e are encoded, so
        // "mailto:x y" keeps its space.
        std::size_t end = 0;
        while (end < in.size() && in[end] != '?' && in[end] != '#') ++end;
        opaque_path = encoded(in.substr(0, end), EncodeSet::C0Control);
        in.remove_prefix(end);
    }

    if (in.starts_with('?')) {
        const auto end = in.find('#');
        // A special URL's query also encodes the single quotation mark.
        url.query = encoded(in.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1),
                            special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        in.remove_prefix(end == std::string_view::npos ? in.size() : end);
    }
    // The fragment takes everything after the first '#', later '#' characters included.
    if (in.starts_with('#')) url.fragment = encoded(in.substr(1), EncodeSet::Fragment);

    if (opaque_path) {
        url.path = std::move(*opaque_path);
    } else {
        // Each segment gets a leading '/', so the segments "a" and "" become "/a/".
        for (const auto& segment : segments) url.path += "/" + segment;
    }

    url.text = url.scheme + ":";
    if (url.host) {
        url.text += "//";
        if (!url.username.empty() || !url.password.empty()) {
            url.text += url.username;
            if (!url.password.empty()) url.text += ":" + url.password;
            url.text += "@";
        }
        url.text += *url.host;
        if (url.port) url.text += fmt::format(":{}", *url.port);
    } else if (!opaque_path && segments.size() > 1 && segments[0].empty()) {
        url.text += "/.";  // keeps a path that starts with "//" from reading as an authority
    }
    url.text += url.path;
    if (url.query) url.text += "?" + *url.query;
    if (url.fragment) url.text += "#" + *url.fragment;
    return url;
}

}  // namespace sdk_core
