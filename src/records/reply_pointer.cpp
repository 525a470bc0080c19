/*
 * Walks a JSON pointer one segment at a time: find_at splits the pointer on '/', and step resolves
 * each segment against the current value, stopping at the first segment that finds nothing.
 */
#include "records/reply_pointer.hpp"

#include <charconv>

namespace sdk_core::records {
namespace {

const json* step(const json& value, std::string_view segment) noexcept {
    if (value.is_object()) {
        const auto& object = value.get_ref<const json::object_t&>();
        auto found = object.find(segment);
        return found == object.end() ? nullptr : &found->second;
    }
    if (value.is_array()) {
        // Rejects an empty segment and a leading zero such as "01"; a lone "0" still passes.
        if (segment.empty() || (segment.size() > 1 && segment.front() == '0')) return nullptr;
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
        // from_chars fails on a sign or on overflow, and end must reach the segment's end, so "1a"
        // finds nothing.
        if (ec != std::errc{} || end != segment.data() + segment.size()) return nullptr;
        const auto& array = value.get_ref<const json::array_t&>();
        return index < array.size() ? &array[index] : nullptr;
    }
    return nullptr;
}

}  // namespace

const json* find_at(const json& value, std::string_view pointer) noexcept {
    const json* current = &value;
    if (pointer.empty()) return current;
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    while (current != nullptr) {
        auto slash = pointer.find('/');
        current = step(*current, pointer.substr(0, slash));
        // For example, "/a/b" becomes "a/b", steps into "a", then into "b", where no slash remains
        // and the loop ends.
        if (slash == std::string_view::npos) break;
        pointer.remove_prefix(slash + 1);
    }
    return current;
}

}  // namespace sdk_core::records
