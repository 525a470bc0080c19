// record_classes.hpp
//
// The Python classes of the core records: which record type has which Python class name. The
// classes themselves (attributes, setters, text forms) are generated from the records' field
// tables in order_records.cpp and reply_records.cpp; see record_class.hpp.
//
// With this header, new_python_object(record), record_to_python (convert.hpp) and
// copy_from_python<T>(obj) work for every record type below. It names the record types only;
// include the record's own header to make or read one.
//
// Thread safety: everything here needs the interpreter lock.
#pragma once

#include <string_view>

#include "python/class_spec.hpp"

namespace sdk_core::records {
struct OrderResult;
struct BatchResult;
struct FilledData;
struct AccountRes;
}  // namespace sdk_core::records

namespace pymod {

// What every record class shares: arguments of its class are read as whole records, and its
// ClassSpec is generated (defined, for each record type, in the file that declares its class).
template <class T>
struct RecordBinding {
    static constexpr Kind kind = Kind::Record;
    static const ClassSpec& spec() noexcept;
};

template <>
struct BoundClass<sdk_core::records::OrderResult> : RecordBinding<sdk_core::records::OrderResult> {
    static constexpr std::string_view name = "OrderResult";
};

template <>
struct BoundClass<sdk_core::records::BatchResult> : RecordBinding<sdk_core::records::BatchResult> {
    static constexpr std::string_view name = "BatchResult";
};

template <>
struct BoundClass<sdk_core::records::FilledData> : RecordBinding<sdk_core::records::FilledData> {
    static constexpr std::string_view name = "FilledData";
};

// The account of a settlement. It shows the same Python name as the login account class
// (py_model::Account) but is a class of its own, accepted nowhere an account is expected.
template <>
struct BoundClass<sdk_core::records::AccountRes> : RecordBinding<sdk_core::records::AccountRes> {
    static constexpr std::string_view name = "Account";
};

// Each class's spec() is emitted once, in the file that declares its class.
extern template struct RecordBinding<sdk_core::records::OrderResult>;
extern template struct RecordBinding<sdk_core::records::BatchResult>;
extern template struct RecordBinding<sdk_core::records::FilledData>;
extern template struct RecordBinding<sdk_core::records::AccountRes>;

}  // namespace pymod
