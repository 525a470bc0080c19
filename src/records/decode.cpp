/*
 * Decodes a JSON value into a record through a table of per-field decoders, choosing by the
 * value's JSON kind: an object is matched by key, an array by position, anything else fails with
 * the expected struct text. Each decoder writes its field through the untyped record pointer, so
 * the shape's keys, presence and keys_by_bytes must describe that same record in its declared
 * order.
 */
#include "records/decode.hpp"

#include <fmt/format.h>

namespace sdk_core::records {

namespace {

constexpr std::string_view kExpectFewerElements = "fewer elements in array";

std::optional<DecodeError> decode_object(void* record, const json& object, const RecordShape& shape,
                                         std::span<const FieldDecoder> decoders) {
    const std::size_t n = shape.keys.size();
    std::vector<bool> seen(n, false);
    // Both the object's keys and keys_by_bytes ascend in byte order: one merge walk matches them.
    std::size_t next = 0;
    for (const auto& [key, value] : object.items()) {
        std::string_view k = key;
        while (next < n && shape.keys[shape.keys_by_bytes[next]] < k) ++next;
        // Every declared key is below this one, so no later object key can match either.
        if (next == n) break;
        std::size_t position = shape.keys_by_bytes[next];
        if (shape.keys[position] != k) continue;  // undeclared key
        if (auto failure = decoders[position](record, value)) return failure;
        seen[position] = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!seen[i] && shape.presence[i] == Presence::Required) return DecodeError::missing_field(shape.keys[i]);
    }
    return std::nullopt;
}

std::optional<DecodeError> decode_array(void* record, const json& array, const RecordShape& shape,
                                        std::span<const FieldDecoder> decoders) {
    const std::size_t n = shape.keys.size();
    // Element by element in declared order: a wrong element is reported before the array's
    // length is judged, and a missing position only once the elements before it decoded.
    for (std::size_t i = 0; i < n; ++i) {
        if (i < array.size()) {
            if (auto failure = decoders[i](record, array[i])) return failure;
        } else if (shape.presence[i] != Presence::Defaulted) {
            // i is the first missing position and is reported as the length; e.g. two fields,
            // field 0 not Defaulted, and an empty array give "invalid length 0, expected struct X
            // with 2 elements".
            return DecodeError::invalid_length(i, expected_struct_elements(shape.name, n));
        }
    }
    if (array.size() > n) return DecodeError::invalid_length(array.size(), kExpectFewerElements);
    return std::nullopt;
}

}  // namespace

std::string expected_struct(std::string_view name) { return fmt::format("struct {}", name); }

std::string expected_struct_elements(std::string_view name, std::size_t count) {
    return fmt::format("struct {} with {} {}", name, count, count == 1 ? "element" : "elements");
}

std::optional<DecodeError> decode_record(void* record, const json& value, const RecordShape& shape,
                                         std::span<const FieldDecoder> decoders) {
    if (value.is_object()) return decode_object(record, value, shape, decoders);
    if (value.is_array()) return decode_array(record, value, shape, decoders);
    return DecodeError::invalid_type(value, expected_struct(shape.name));
}

}  // namespace sdk_core::records
