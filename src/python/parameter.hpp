// parameter.hpp
//
// The vocabulary of parameter tables: the kind of each parameter (which Python values it takes
// and what native value the call works on) and the parameter list of a callable. The tables
// themselves live together in signatures.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace pymod {

enum class Kind {
    Account,       // an instance of the Python Account class; a copy of its four texts
    Order,         // an instance of the Python Order class; a copy of its fields
    Record,        // an instance of a record's class; a copy of the record
    Enum,          // an instance of an enum class; the member
    OptionalEnum,  // as Enum, or None / omitted for absent
    Sequence,      // any sequence but a str; a list of copies of its elements
    Text,          // a str; its UTF-8 bytes
    OptionalText,  // as Text, or None / omitted for absent
    OptionalFlag,  // exactly True or False, or None / omitted for false
    Int64,         // anything with an integer index; a signed 64-bit integer
    Int32,         // as Int64, in the signed 32-bit range (attribute setters)
    Float,         // anything the float conversion takes (attribute setters)
    Flag,          // exactly True or False (attribute setters)
    Any,           // every object, None included; a new reference to it
};

// Whether a parameter of this kind may be left out (None or omitted reads as absent).
constexpr bool is_optional(Kind kind) {
    return kind == Kind::OptionalEnum || kind == Kind::OptionalText || kind == Kind::OptionalFlag;
}

struct Parameter {
    const char* name;
    Kind kind;
    // For the class kinds: the Python class name of the value (of the elements, for a sequence).
    std::string_view class_name = {};
};

// A callable's parameters, all positional-or-keyword; the first `required` must be given, the
// rest default to None.
struct Signature {
    const char* class_name;     // "Stock"
    const char* name;           // "place_order"; constructors are "__new__"
    std::span<const Parameter> parameters;
    std::size_t required;
};

inline constexpr std::size_t kMaxParameters = 9;

}  // namespace pymod
