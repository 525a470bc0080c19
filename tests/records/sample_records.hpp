// Records declared only for the framework's tests: one of every field kind, a text order that
// differs from the declared order, and a request-style record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records::testing {

// UnDefined is what parse_side gives for any code other than 1 or 2.
enum class Side { Buy, Sell, UnDefined };

constexpr std::string_view variant_name(Side side) {
    switch (side) {
    case Side::Buy: return "Buy";
    case Side::Sell: return "Sell";
    case Side::UnDefined: return "UnDefined";
    }
    // Reached only for a value outside the three enumerators, which then gets an empty name.
    return {};
}

// Codes 1 and 2; any other integer is UnDefined; not an integer fails as the enum readers do.
inline DecodeResult<Side> parse_side(const json& value) {
    auto code = read_i64(value);
    // The read_i64 error is passed on unchanged, so its text matches the other integer fields'.
    if (!code) return fail(std::move(code).error());
    if (*code == 1) return Side::Buy;
    if (*code == 2) return Side::Sell;
    return Side::UnDefined;
}

// A number held as its text.
inline DecodeResult<std::string> number_text(const json& value) {
    if (!value.is_number()) return fail(DecodeError::invalid_type(value, "a number"));
    // dump() gives the number's JSON text, so a wire value 6460 is kept as "6460". Any non-number
    // is refused with an "a number" type error.
    return value.dump();
}

struct Inner {
    std::int32_t qty = 0;
    std::string name;
};

// Holds one field of each kind the field table handles: integers of two widths, a double,
// optionals, enum codes through a custom reader, a number kept as text, a bool, a list, an
// optional record and raw JSON.
struct Sample {
    std::string symbol;
    std::int64_t volume = 0;
    std::int32_t lot = 0;
    double price = 0;
    std::optional<double> limit;
    std::optional<std::string> note;
    Side side = Side::Buy;
    std::optional<Side> maybe_side;
    std::string branch;
    bool flag = true;
    std::vector<Inner> rows;
    std::optional<Inner> inner;
    json extra;
};

struct Single {
    std::string only;
};

// Text order differs from the declared (wire) order.
struct Reordered {
    std::string b;
    std::int32_t a = 0;
    std::optional<std::vector<Inner>> c;
};

// A request-style record: present optionals read Some(...).
struct Request {
    std::optional<std::string> price;
    std::int64_t quantity = 0;
    std::optional<Side> side;
};

}  // namespace sdk_core::records::testing

namespace sdk_core::records {

template <>
struct RecordTraits<testing::Inner> {
    static constexpr std::string_view name = "Inner";
    // Each entry gives the printed name, then the key in the reply, then the member pointer and
    // any reader or presence option.
    static constexpr auto fields = std::tuple{
        field("qty", "q", &testing::Inner::qty),
        field("name", "n", &testing::Inner::name),
    };
};

template <>
struct RecordTraits<testing::Sample> {
    using S = testing::Sample;
    static constexpr std::string_view name = "Sample";
    // side and maybe_side both go through parse_side. branch goes through number_text, so a
    // numeric wire value lands in a string member.
    static constexpr auto fields = std::tuple{
        field("symbol", "symb", &S::symbol),
        field("volume", "vol", &S::volume),
        field("lot", "lot", &S::lot),
        field("price", "prce", &S::price),
        field("limit", "lmt", &S::limit, Presence::MayBeAbsent),
        field("note", "note", &S::note, Presence::MayBeAbsent),
        field("side", "side", &S::side, read_with<&testing::parse_side>),
        field("maybe_side", "msid", &S::maybe_side, read_with<&testing::parse_side>),  // null, not absent
        field("branch", "comp", &S::branch, read_with<&testing::number_text>),
        field("flag", "flag", &S::flag, Presence::Defaulted),
        field("rows", "rows", &S::rows, Presence::Defaulted),
        field("inner", "innr", &S::inner, Presence::MayBeAbsent),
        field("extra", "xtra", &S::extra, Presence::MayBeAbsent),
    };
};

template <>
struct RecordTraits<testing::Single> {
    static constexpr std::string_view name = "Single";
    static constexpr auto fields = std::tuple{field("only", "o", &testing::Single::only)};
};

template <>
struct RecordTraits<testing::Reordered> {
    static constexpr std::string_view name = "Reordered";
    static constexpr auto fields = std::tuple{
        field("b", "b", &testing::Reordered::b),
        field("a", "a", &testing::Reordered::a),
        field("c", "c", &testing::Reordered::c, Presence::MayBeAbsent),
    };
    // Lists the printed names in print order, so the text forms show a, b, c while the field
    // tuple, and with it the wire order, stays b, a, c.
    static constexpr std::array<std::string_view, 3> text_order{"a", "b", "c"};
};

template <>
struct RecordTraits<testing::Request> {
    static constexpr std::string_view name = "Request";
    // With this style a present optional prints as Some(...); records without it, such as Sample,
    // print the bare value.
    static constexpr OptionalStyle optional_style = OptionalStyle::Some;
    static constexpr auto fields = std::tuple{
        field("price", "prce", &testing::Request::price, Presence::MayBeAbsent),
        field("quantity", "qty", &testing::Request::quantity),
        field("side", "side", &testing::Request::side, read_with<&testing::parse_side>, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
