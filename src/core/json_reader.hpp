// json_reader.hpp
//
// A quick reader for the JSON objects and arrays that gateway frames are made of. nlohmann's
// parser reads its input a character at a time through an adapter and keeps every token's text
// for its error messages; on a 1 KB order reply that is most of the time between a reply's
// arrival and the waiting caller's wake-up. This reader scans the text directly and builds the
// same `json` value.
//
// It only ever accepts: on anything outside the plain, valid shapes it declines and the caller
// reads the text with nlohmann's parser, which stays the one authority for what is valid and
// for every error text. Declined: a value that is not an object or an array; a byte order mark;
// invalid JSON of any kind; an integer outside 64 bits; a float that does not convert exactly
// (out of range). Accepted input gives exactly nlohmann's value: the same kinds (an integer
// without sign is unsigned, a negative one signed, anything with a fraction or an exponent a
// double rounded to nearest), strings with escapes decoded and UTF-8 checked as nlohmann checks
// it, and the last of duplicate keys kept.
//
// One deliberate difference: a lone surrogate escape in a string ("\ud83d" without an escaped
// low surrogate right after it, or a "\udc00" on its own: what a gateway that cuts a UTF-16 text
// between the two halves of a character sends) is read as U+FFFD instead of making the frame
// unreadable. nlohmann refuses those escapes, so its reader is handed the text through
// `replace_lone_surrogate_escapes` and then gives the same value.
//
// Thread safety: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace sdk_core {

// Reads the object or array that starts at `text[pos]` after optional JSON whitespace (blank,
// tab, line feed, carriage return) into `out`. Returns the index just past its closing bracket
// (nothing after it is looked at), or nullopt when declined (`out` is then unspecified).
// Nesting depth is the caller's to bound: the reader recurses once per level.
std::optional<std::size_t> read_json_container(std::string_view text, std::size_t pos, json& out);

// `text` with every lone surrogate escape inside its strings written as "\ufffd" (the same
// length, so positions in it stay those of `text`); a pair of escapes stays one character, and
// an escaped reverse solidus followed by "u" is no escape. The strings are found by scanning
// from the start of `text`, which must lie outside any string. For nlohmann's reader, so that it
// reads what `read_json_container` reads.
std::string replace_lone_surrogate_escapes(std::string_view text);

// Equal values of equal kinds, object keys in the same order, -0.0 apart from 0.0 (nlohmann's
// own == calls 1, 1u and 1.0 equal). How the reader is checked against nlohmann.
bool identical_json(const json& a, const json& b);

}  // namespace sdk_core
