// text_form.hpp
//
// The text forms of records declared in field_table.hpp.
//
// Multi-line (str and repr in Python):        Single-line (log lines):
//     Name {                                      Name { a: 1, b: "x", c: [1, 2] }
//         a: 1,
//         c: [
//             1,
//         ],
//     }
// A value over several lines (a nested record, a non-empty list) starts after "name: " and its
// further lines are indented by four more blanks. Value texts: texts quoted and escaped
// (core/text_escape.hpp); integers in decimal; doubles with a fraction part, in exponent form at
// 1e16 or more and below 1e-4 (12.0, 1e16, 1.5e-5); enums by variant_name(); booleans True and
// False; an empty optional None; a present optional by its bare value, an optional double in
// plain positional form (12, 12.5, 0.00001), an optional list in its multi-line form even in
// the single-line layout; an empty list []; any JSON value compact with sorted keys.
// Records with OptionalStyle::Some (requests) write a present optional as Some(value), in the
// multi-line layout "Some(", a line break, the value indented by four more blanks, "," and ")".
// A tuple-form record is written the same way with its name in place of "Some": Name([1, 2]).
// A SecretText (core/secret_text.hpp) is written as the quoted mask "***", never its value.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "core/secret_text.hpp"
#include "records/field_table.hpp"

namespace sdk_core::records {

enum class Layout { MultiLine, SingleLine };

template <Record T>
[[nodiscard]] std::string to_multiline(const T& record);
template <Record T>
[[nodiscard]] std::string to_single_line(const T& record);

// The multi-line text with the fields in the given order (positions into the declared order),
// for a face of the record that lists its fields otherwise than its text form does.
template <Record T>
[[nodiscard]] std::string to_multiline_in_order(const T& record,
                                                const std::array<std::size_t, field_count<T>>& positions);

// The text of one value of a field kind (a list standing alone, a single enum, ...).
template <class M>
[[nodiscard]] std::string value_text(const M& value, Layout layout = Layout::MultiLine,
                                     OptionalStyle style = OptionalStyle::Bare);
template <class M>
void append_value_text(std::string& out, const M& value, Layout layout, OptionalStyle style);

// Building blocks shared by every record (text_form.cpp).
struct FieldText {
    std::string_view name;
    std::string text;
};
void append_record_text(std::string& out, std::string_view name, std::span<const FieldText> fields, Layout layout);
void append_list_text(std::string& out, std::span<const std::string> elements, Layout layout);
void append_some_text(std::string& out, std::string_view inner, Layout layout);
// name(inner), laid out like Some(inner).
void append_wrapped_text(std::string& out, std::string_view name, std::string_view inner, Layout layout);
void append_quoted_text(std::string& out, std::string_view text);
void append_required_double(std::string& out, double value);
void append_optional_double(std::string& out, double value);
void append_json_text(std::string& out, const json& value);

// ---------------------------------------------------------------------------------------------

template <Record T>
void append_record_in_order(std::string& out, const T& record, Layout layout,
                            const std::array<std::size_t, field_count<T>>& positions);

template <Record T>
void append_record(std::string& out, const T& record, Layout layout) {
    constexpr OptionalStyle style = optional_style_of<T>();
    if constexpr (is_tuple_form<T>()) {
        std::string inner;
        append_value_text(inner, std::get<0>(RecordTraits<T>::fields).get(record), layout, style);
        append_wrapped_text(out, display_name_of<T>(), inner, layout);
        return;
    }
    append_record_in_order(out, record, layout, text_positions<T>());
}

template <Record T>
void append_record_in_order(std::string& out, const T& record, Layout layout,
                            const std::array<std::size_t, field_count<T>>& positions) {
    constexpr std::size_t n = field_count<T>;
    std::array<FieldText, n> declared{};
    for_each_field_indexed<T>([&](auto index, const auto& f) {
        declared[index].name = f.name;
        append_value_text(declared[index].text, f.get(record), layout, optional_style_of<T>());
    });
    std::array<FieldText, n> ordered{};
    for (std::size_t i = 0; i < n; ++i) ordered[i] = std::move(declared[positions[i]]);
    append_record_text(out, display_name_of<T>(), ordered, layout);
}

template <Record T>
std::string to_multiline(const T& record) {
    std::string out;
    append_record(out, record, Layout::MultiLine);
    return out;
}

template <Record T>
std::string to_multiline_in_order(const T& record, const std::array<std::size_t, field_count<T>>& positions) {
    std::string out;
    append_record_in_order(out, record, Layout::MultiLine, positions);
    return out;
}

template <Record T>
std::string to_single_line(const T& record) {
    std::string out;
    append_record(out, record, Layout::SingleLine);
    return out;
}

template <class M>
std::string value_text(const M& value, Layout layout, OptionalStyle style) {
    std::string out;
    append_value_text(out, value, layout, style);
    return out;
}

template <class M>
void append_value_text(std::string& out, const M& value, Layout layout, OptionalStyle style) {
    if constexpr (std::is_same_v<M, std::string>) {
        append_quoted_text(out, value);
    } else if constexpr (std::is_same_v<M, SecretText>) {
        append_quoted_text(out, kSecretMask);
    } else if constexpr (std::is_same_v<M, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_integral_v<M>) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, end);
    } else if constexpr (std::is_same_v<M, double>) {
        append_required_double(out, value);
    } else if constexpr (std::is_enum_v<M>) {
        out += variant_name(value);
    } else if constexpr (std::is_same_v<M, json>) {
        append_json_text(out, value);
    } else if constexpr (is_optional_v<M>) {
        using V = typename M::value_type;
        if (!value) {
            out += "None";
        } else if (style == OptionalStyle::Some) {
            std::string inner;
            append_value_text(inner, *value, layout, style);
            append_some_text(out, inner, layout);
        } else if constexpr (std::is_same_v<V, double>) {
            append_optional_double(out, *value);
        } else if constexpr (is_vector_v<V>) {
            append_value_text(out, *value, Layout::MultiLine, style);
        } else {
            append_value_text(out, *value, layout, style);
        }
    } else if constexpr (is_vector_v<M>) {
        std::vector<std::string> elements;
        elements.reserve(value.size());
        for (const auto& element : value) elements.push_back(value_text(element, layout, style));
        append_list_text(out, elements, layout);
    } else if constexpr (Record<M>) {
        append_record(out, value, layout);
    } else {
        static_assert(sizeof(M) == 0, "no text form for this member type");
    }
}

}  // namespace sdk_core::records
