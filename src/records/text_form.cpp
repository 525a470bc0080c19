/*
 * Writes the parts of the text forms that are not templates: records, lists, wrapped values,
 * quoted texts, the two double formats and JSON. Each writer appends to the caller's string. The
 * header templates build the field and element texts first and hand them here. The multi-line
 * writers pass each nested value through append_indented, so every nesting level adds four blanks
 * to an inner value's later lines.
 */
#include "records/text_form.hpp"

#include "core/number_format.hpp"
#include "core/text_escape.hpp"

namespace sdk_core::records {

namespace {

constexpr std::string_view kIndent = "    ";

// Appends text with four more blanks before every line after its first.
void append_indented(std::string& out, std::string_view text) {
    // For example, "a\nb" is appended as "a\n    b". A text that ends in a line break leaves four
    // trailing blanks.
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.append(text.substr(start));
            return;
        }
        out.append(text.substr(start, end + 1 - start));
        out += kIndent;
        start = end + 1;
    }
}

}  // namespace

void append_record_text(std::string& out, std::string_view name, std::span<const FieldText> fields, Layout layout) {
    out += name;
    // A record with no fields is written as its bare name in both layouts.
    if (fields.empty()) return;
    if (layout == Layout::MultiLine) {
        out += " {\n";
        for (const auto& f : fields) {
            out += kIndent;
            out += f.name;
            out += ": ";
            append_indented(out, f.text);
            // Each field ends with a comma and a line break, the last one included.
            out += ",\n";
        }
        out += '}';
    } else {
        out += " { ";
        bool first = true;
        for (const auto& f : fields) {
            if (!first) out += ", ";
            first = false;
            out += f.name;
            out += ": ";
            out += f.text;
        }
        out += " }";
    }
}

void append_list_text(std::string& out, std::span<const std::string> elements, Layout layout) {
    // An empty list is "[]" in both layouts, never split over lines.
    if (elements.empty()) {
        out += "[]";
        return;
    }
    if (layout == Layout::MultiLine) {
        out += "[\n";
        for (const auto& e : elements) {
            out += kIndent;
            append_indented(out, e);
            out += ",\n";
        }
        out += ']';
    } else {
        out += '[';
        bool first = true;
        for (const auto& e : elements) {
            if (!first) out += ", ";
            first = false;
            out += e;
        }
        out += ']';
    }
}

void append_some_text(std::string& out, std::string_view inner, Layout layout) {
    append_wrapped_text(out, "Some", inner, layout);
}

void append_wrapped_text(std::string& out, std::string_view name, std::string_view inner, Layout layout) {
    out += name;
    if (layout == Layout::MultiLine) {
        out += "(\n";
        out += kIndent;
        append_indented(out, inner);
        // The inner value ends with a comma, then ")" goes on its own line.
        out += ",\n)";
    } else {
        out += '(';
        out += inner;
        out += ')';
    }
}

void append_quoted_text(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text);
    out += '"';
}

void append_required_double(std::string& out, double value) { out += format_with_fraction(value); }

void append_optional_double(std::string& out, double value) { out += format_plain(value); }

void append_json_text(std::string& out, const json& value) {
    // Replace, not throw, on a text that is not UTF-8: a text form never fails.
    out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace sdk_core::records
