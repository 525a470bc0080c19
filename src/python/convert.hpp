// convert.hpp
//
// Turning core results into Python objects, for the method bodies and the listener thread:
//
//     Ref data = record_to_python(std::move(order_result));     // one OrderResult object
//     Ref rows = list_to_python(std::move(fills));              // a list of FilledData objects
//     Ref accounts = list_to_python(std::move(core_accounts));  // a list of Account objects
//
// Every call makes new objects that own their values alone; no object is shared between two
// results. A failure (memory, a class object that cannot be made) returns null with a Python
// exception set and releases everything made so far: never a half-filled list. Run these after
// the SDK mutex is released, with the interpreter lock held.
//
// Thread safety: needs the interpreter lock.
#pragma once

#include <utility>
#include <vector>

#include "python/class_spec.hpp"
#include "python/py_model.hpp"
#include "python/py_ref.hpp"
#include "python/record_classes/record_classes.hpp"

namespace sdk_core::records {
struct Account;
}

namespace pymod {

// A new object of the record's Python class holding the record (moved in).
template <Bound T>
[[nodiscard]] Ref record_to_python(T record) {
    return new_python_object(std::move(record));
}

// A new list holding, at index i, the object record_to_python makes of element i. An empty
// vector gives an empty list.
template <Bound T>
[[nodiscard]] Ref list_to_python(std::vector<T> records) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < records.size(); ++i) {
        Ref element = record_to_python(std::move(records[i]));
        if (!element) return {};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), element.release());  // steals
    }
    return list;
}

}  // namespace pymod
