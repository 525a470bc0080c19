/*
 * Renders a JSON value as its debug text by appending each kind's name and contents to one string.
 * append_debug calls itself for array elements and object members, and json_debug_text starts it
 * on an empty string.
 */
#include "gateway/json_debug.hpp"

#include <fmt/format.h>

#include "core/number_format.hpp"
#include "core/text_escape.hpp"

namespace sdk_core::gateway {

namespace {

// Nested values are written into the same buffer. For example, [1,"a"] becomes Array [Number(1),
// String("a")].
void append_debug(std::string& out, const json& value) {
    switch (value.type()) {
    case json::value_t::null: out += "Null"; return;
    case json::value_t::boolean: out += value.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case json::value_t::number_integer: fmt::format_to(std::back_inserter(out), "Number({})", value.get<std::int64_t>()); return;
    // Unsigned values have their own case so that numbers above the int64 range print exactly.
    case json::value_t::number_unsigned: fmt::format_to(std::back_inserter(out), "Number({})", value.get<std::uint64_t>()); return;
    case json::value_t::number_float:
        out += "Number(";
        out += format_with_fraction(value.get<double>());
        out += ')';
        return;
    case json::value_t::string:
        out += "String(";
        out += quoted_debug(value.get_ref<const std::string&>());
        out += ')';
        return;
    case json::value_t::array: {
        out += "Array [";
        // The flag puts ", " only between elements, so an empty array prints as "Array []".
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            append_debug(out, element);
        }
        out += ']';
        return;
    }
    case json::value_t::object: {
        out += "Object {";
        bool first = true;
        // Members come in the order of the stored object_t map.
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
            if (!first) out += ", ";
            first = false;
            out += quoted_debug(key);
            out += ": ";
            append_debug(out, member);
        }
        out += '}';
        return;
    }
    case json::value_t::binary:
    // Binary and discarded values print as Null.
    case json::value_t::discarded: out += "Null"; return;  // never produced by the text reader
    }
}

}  // namespace

std::string json_debug_text(const json& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

}  // namespace sdk_core::gateway
