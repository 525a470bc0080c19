// reply_pointer.hpp
//
// Finding a part of a reply by JSON pointer without exceptions: a segment names an object key,
// or, on an array, an element index written in decimal without leading zeros. A segment that
// does not fit the value it meets (a key on an array, an index past the end, any segment on a
// scalar) finds nothing. The pointers of the reply readers are constants without "~" escapes,
// so a segment is matched as written.
//
// Thread safety: pure function.
#pragma once

#include <string_view>

#include "core/json.hpp"

namespace sdk_core::records {

// The value at `pointer` inside `value`, or nullptr when nothing is there. "" is the value itself.
[[nodiscard]] const json* find_at(const json& value, std::string_view pointer) noexcept;

}  // namespace sdk_core::records
