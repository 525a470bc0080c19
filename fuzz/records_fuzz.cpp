// Fuzz target: the reply record decoders and list readers.
// links: sdk_records
//
// Input: the first byte picks a registered record (bits 1..7, modulo the number of records) and
// whether it is read as one record or as a list (bit 0); the rest is parsed as one JSON value
// (a text that is not JSON ends the run: the frame reader never hands such a text on).
//
// Invariants checked, beyond "no crash, no leak, no undefined behaviour, no escaping exception":
//   - one record decodes in the multi-line and the single-line layout alike, or fails alike with
//     the same text;
//   - a decoded record's multi-line text is "<Name> {", a line feed, ... "}", its single-line
//     text "<Name> {" ... "}";
//   - the list reader agrees with the one-record reader: [value] decodes iff value does, and
//     fails with value's text;
//   - every text (record texts and failure texts) is valid UTF-8, since the Python layer turns
//     each into a str.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "records/record_registry.hpp"

namespace {

using sdk_core::json;
using sdk_core::records::RegisteredRecord;
using sdk_core::records::TextOutcome;

[[noreturn]] void violated(std::string_view record, std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant violated for %.*s: %.*s\n%.*s\n", static_cast<int>(record.size()), record.data(),
                 static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

void check_text(std::string_view record, const TextOutcome& outcome) {
    const std::string& text = outcome ? *outcome : outcome.error();
    if (!valid_utf8(text)) violated(record, "text is not valid UTF-8", text);
    if (!outcome && text.empty()) violated(record, "empty failure text", "");
}

void check_one(const RegisteredRecord& record, const json& value) {
    TextOutcome multi = record.decode_one(value);
    TextOutcome single = record.decode_one_line(value);
    check_text(record.name, multi);
    check_text(record.name, single);
    if (multi.has_value() != single.has_value()) violated(record.name, "layouts disagree on decoding", value.dump());
    if (!multi) {
        if (multi.error() != single.error()) violated(record.name, "layouts fail differently", value.dump());
        return;
    }
    std::string head = std::string(record.name) + " {";
    if (!multi->starts_with(head + "\n") || !multi->ends_with("}")) violated(record.name, "multi-line shape", *multi);
    if (!single->starts_with(head) || !single->ends_with("}")) violated(record.name, "single-line shape", *single);
}

void check_list(const RegisteredRecord& record, const json& value) {
    TextOutcome list = record.decode_list(value);
    check_text(record.name, list);
    if (list && !value.is_array()) violated(record.name, "a non-array decoded as a list", value.dump());

    // The list reader and the one-record reader agree on a one-element list.
    TextOutcome one = record.decode_one(value);
    TextOutcome wrapped = record.decode_list(json::array({value}));
    check_text(record.name, wrapped);
    if (one.has_value() != wrapped.has_value()) violated(record.name, "list of one disagrees", value.dump());
    if (!one && one.error() != wrapped.error()) violated(record.name, "list of one fails differently", value.dump());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto records = sdk_core::records::registered_records();
    const RegisteredRecord& record = records[(data[0] >> 1) % records.size()];
    bool as_list = (data[0] & 1) != 0;

    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return 0;

    if (as_list) {
        check_list(record, value);
    } else {
        check_one(record, value);
    }
    return 0;
}
