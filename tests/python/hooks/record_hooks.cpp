// record_hooks.cpp
//
// Test entry points of the record classes and result conversion, added to _zelvo_qiv._testing:
//   record_from_json(name, text)  one record read from a JSON text by the record's own reader,
//                                 as its Python object (the reader's error as ValueError)
//   list_from_json(name, text)    a list of records, through list_to_python: a JSON array read
//                                 element by element, or for RealizedSummary the summaries of
//                                 {"value": <XBBOPACCS value>, "start": text, "end": text}
//   modify_price(order_result, new_price=None, new_price_type=None),
//   modify_quantity(order_result, new_quantity)
//                                 the change requests made from an OrderResult object
//   login_accounts(text)          the accounts of a login reply, as Python Account objects
//   copy_order_result(obj)        a copy of an OrderResult object's record, as a new object
//   fragile_list(count, fail_at)  list_to_python of `count` values whose allocation fails at
//                                 index `fail_at` (negative: never); live_fragile() counts values
//
// Thread safety: runs under the interpreter lock.
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "python/arguments.hpp"
#include "python/class_spec.hpp"
#include "python/convert.hpp"
#include "python/entry.hpp"
#include "python/py_ref.hpp"
#include "python/record_classes/enums.hpp"
#include "python/record_classes/record_classes.hpp"
#include "records/account.hpp"
#include "records/bank_remain.hpp"
#include "records/batch.hpp"
#include "records/decode.hpp"
#include "records/filled.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/margin_quota.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order_result.hpp"
#include "records/realized.hpp"
#include "records/settlement.hpp"
#include "records/unrealized.hpp"

namespace pymod {

namespace testing {

// A value whose objects fail to allocate on request; counts its live values.
struct Fragile {
    // Constructed minus destroyed Fragile values, of any origin; live_fragile reports it so a test
    // can see whether a failed list_to_python left values behind.
    static inline std::atomic<long> live{0};
    // The position given at construction, carried unchanged by copies and moves.
    long index = 0;

    explicit Fragile(long i) : index(i) { ++live; }
    Fragile(const Fragile& o) : index(o.index) { ++live; }
    // The source keeps its index, and both objects stay counted until each is destroyed, so every
    // move is matched by two decrements.
    Fragile(Fragile&& o) noexcept : index(o.index) { ++live; }
    ~Fragile() { --live; }
};

}  // namespace testing

// Declared before any template below is used with Fragile, so dealloc, Instance and list_to_python
// pick up this class's name, kind and spec.
template <>
struct BoundClass<testing::Fragile> {
    static constexpr std::string_view name = "Fragile";
    static constexpr Kind kind = Kind::Record;
    static const ClassSpec& spec() noexcept;
};

namespace testing {
namespace {

namespace records = sdk_core::records;
using sdk_core::json;

// Shared by fragile_alloc and fragile_list, both run under the interpreter lock. -1 lets every
// allocation through, 0 fails every allocation, and n > 0 lets n more through before failing.
long allocations_before_failure = -1;

// With the counter at 2, the first two calls allocate (2 to 1, 1 to 0), and the third and every
// later one raise MemoryError until fragile_list resets the counter.
PyObject* fragile_alloc(PyTypeObject* type, Py_ssize_t items) {
    if (allocations_before_failure == 0) return PyErr_NoMemory();
    if (allocations_before_failure > 0) --allocations_before_failure;
    return PyType_GenericAlloc(type, items);
}

// Only tp_alloc is replaced, so the class's other behaviour comes from the ClassSpec fields and
// their defaults.
const PyType_Slot kFragileSlots[] = {{Py_tp_alloc, reinterpret_cast<void*>(&fragile_alloc)}};

const ClassSpec kFragileClass{
    .name = "Fragile",
    .basic_size = sizeof(Instance<Fragile>),
    .slots = kFragileSlots,
    .dealloc = &dealloc<Fragile>,
};

// Raises ValueError with an error value's display text.
template <class E>
Ref raise_value_error(const E& error) {
    // display_text gives a std::string here, and the exception copies its characters before the
    // temporary is destroyed.
    PyErr_SetString(PyExc_ValueError, display_text(error).c_str());
    // An empty Ref with the error set, which callers release into the nullptr the C API expects.
    return {};
}

// Reader returns a result holding either the record or an error; the record is moved into its
// Python object.
template <class T, auto Reader>
Ref one_from_json(const json& value) {
    auto decoded = Reader(value);
    if (!decoded) return raise_value_error(decoded.error());
    return record_to_python(std::move(*decoded));
}

// Reads each element with the single-record reader. The first failing element stops the read, and
// the records decoded so far are dropped with the vector.
template <class T, auto Reader>
Ref many_from_json(const json& value) {
    // Checked first, so an object or scalar gives "not an array" rather than an error from the
    // reader.
    if (!value.is_array()) {
        PyErr_SetString(PyExc_ValueError, "not an array");
        return {};
    }
    std::vector<T> decoded_records;
    for (const json& element : value) {
        auto decoded = Reader(element);
        if (!decoded) return raise_value_error(decoded.error());
        decoded_records.push_back(std::move(*decoded));
    }
    return list_to_python(std::move(decoded_records));
}

// A reader that returns a whole list of records.
template <class T, auto ListReader>
Ref list_from_reader(const json& value) {
    // For readers that build the whole list from one JSON value, where the result is already a
    // vector.
    auto decoded = ListReader(value);
    if (!decoded) return raise_value_error(decoded.error());
    return list_to_python(std::move(*decoded));
}

// The `one` entry of a decoder whose records exist only as a list, so record_from_json raises
// ValueError for it.
Ref no_single_record(const json&) {
    PyErr_SetString(PyExc_ValueError, "read only as a list");
    return {};
}

// One row of the name lookup: `one` serves record_from_json and `many` serves list_from_json; each
// returns an empty Ref with a Python error set on failure.
struct Decoder {
    std::string_view name;
    Ref (*one)(const json&);
    Ref (*many)(const json&);
};

// Without an explicit reader, records::decode<T> is used for both the single and the list entry.
template <class T, auto Reader = &records::decode<T>>
constexpr Decoder decoder(std::string_view name) {
    return {name, &one_from_json<T, Reader>, &many_from_json<T, Reader>};
}

// The query's account and branch, which the maintenance reader falls back to.
constexpr const char* kQueriedAccount = "9809999";
constexpr const char* kQueriedBranch = "6460";

// Adapts from_response to the one-argument reader shape by passing the fixed account and branch
// above.
sdk_core::Result<records::MaintenanceData, records::SdkError> read_maintenance(const json& value) {
    return records::MaintenanceData::from_response(value, kQueriedAccount, kQueriedBranch);
}

sdk_core::Result<records::SettlementData, records::SdkError> read_settlement(const json& value) {
    return records::SettlementData::from_response(value);
}

// Expects an object with "value", "start" and "end", where start and end are strings that are
// handed to realized_summary with the value.
sdk_core::Result<std::vector<records::RealizedSummary>, records::SdkError> read_summaries(const json& value) {
    return records::realized_summary(value.at("value"), value.at("start").get<std::string>(),
                                     value.at("end").get<std::string>());
}

// Searched in order by find_decoder, so the names are the keys tests pass; the first row with a
// matching name wins.
const Decoder kDecoders[] = {
    decoder<records::OrderResult, &records::OrderResult::deserialize>("OrderResult"),
    decoder<records::BatchResult, &records::BatchResult::deserialize>("BatchResult"),
    decoder<records::FilledData, &records::FilledData::deserialize>("FilledData"),
    decoder<records::BankRemain, &records::BankRemain::from_response>("BankRemain"),
    decoder<records::MarginShortQuota, &records::MarginShortQuota::from_response>("MarginShortQuota"),
    decoder<records::DayTradeStockInfo, &records::DayTradeStockInfo::from_response>("DayTradeStockInfo"),
    decoder<records::UnrealizedData, &records::decode<records::UnrealizedData>>("UnrealizedData"),
    decoder<records::RealizedData, &records::RealizedData::deserialize>("Realized"),
    {"RealizedSummary", &no_single_record, &list_from_reader<records::RealizedSummary, &read_summaries>},
    decoder<records::Inventory, &records::inventory_from_row>("Inventory"),
    decoder<records::MaintenanceData, &read_maintenance>("MaintenanceData"),
    decoder<records::SettlementData, &read_settlement>("SettlementData"),
};

std::optional<json> parse_json(const std::string& text) {
    // Parsed with exceptions off: a malformed text yields a discarded value instead of throwing,
    // and is reported as ValueError.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        PyErr_SetString(PyExc_ValueError, "not a JSON text");
        return std::nullopt;
    }
    return value;
}

// Linear search by exact name; an unknown name raises KeyError whose message carries that name.
const Decoder* find_decoder(const std::string& name) {
    for (const Decoder& d : kDecoders) {
        if (d.name == name) return &d;
    }
    PyErr_SetString(PyExc_KeyError, ("no decoder for " + name).c_str());
    return nullptr;
}

// Both functions share this table and differ only in the signature name used in messages and in
// which decoder entry they call.
constexpr Parameter kFromJsonParameters[] = {{"name", Kind::Text}, {"text", Kind::Text}};
constexpr Signature kRecordFromJson{"_testing", "record_from_json", kFromJsonParameters, 2};
constexpr Signature kListFromJson{"_testing", "list_from_json", kFromJsonParameters, 2};

// Steps run in order and each failure returns nullptr with the step's exception set. The decoder
// is looked up before parsing, so an unknown name with invalid JSON raises KeyError, not
// ValueError.
template <const Signature& S, bool Many>
PyObject* from_json(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<S>::match(args, kwargs);
    if (!matched) return nullptr;
    auto name = matched->template read<0, std::string>();
    if (!name) return nullptr;
    auto text = matched->template read<1, std::string>();
    if (!text) return nullptr;
    const Decoder* d = find_decoder(*name);
    if (!d) return nullptr;
    std::optional<json> value = parse_json(*text);
    if (!value) return nullptr;
    // Many picks the list entry; release hands the new reference, or nullptr with an error set, to
    // Python.
    return (Many ? d->many : d->one)(*value).release();
}

constexpr Parameter kLoginAccountsParameters[] = {{"text", Kind::Text}};
constexpr Signature kLoginAccounts{"_testing", "login_accounts", kLoginAccountsParameters, 1};

// Two stages, each with its own error: the text is decoded as an AccountResponse, then the
// accounts are taken from that reply; either failure becomes ValueError.
PyObject* login_accounts(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kLoginAccounts>::match(args, kwargs);
    if (!matched) return nullptr;
    auto text = matched->read<0, std::string>();
    if (!text) return nullptr;
    std::optional<json> value = parse_json(*text);
    if (!value) return nullptr;
    auto reply = records::decode<records::AccountResponse>(*value);
    if (!reply) return raise_value_error(reply.error()).release();
    auto accounts = records::accounts_from_login_response(*reply);
    if (!accounts) return raise_value_error(accounts.error()).release();
    return list_to_python(std::move(*accounts)).release();
}

constexpr Parameter kCopyOrderResultParameters[] = {{"order_result", Kind::Record, "OrderResult"}};
constexpr Signature kCopyOrderResult{"_testing", "copy_order_result", kCopyOrderResultParameters, 1};

// The record is read out of the argument as a C++ value, and record_to_python builds a separate
// Python object from it.
PyObject* copy_order_result(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kCopyOrderResult>::match(args, kwargs);
    if (!matched) return nullptr;
    auto record = matched->read<0, records::OrderResult>();
    if (!record) return nullptr;
    return record_to_python(std::move(*record)).release();
}

constexpr Parameter kModifyPriceParameters[] = {{"order_result", Kind::Record, "OrderResult"},
                                                {"new_price", Kind::OptionalText},
                                                {"new_price_type", Kind::OptionalEnum, "PriceType"}};
// Only order_result is required; new_price and new_price_type are optional kinds and arrive as
// std::optional values.
constexpr Signature kModifyPrice{"_testing", "modify_price", kModifyPriceParameters, 1};

PyObject* modify_price(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kModifyPrice>::match(args, kwargs);
    if (!matched) return nullptr;
    auto order_result = matched->read<0, records::OrderResult>();
    if (!order_result) return nullptr;
    auto new_price = matched->read<1, std::optional<std::string>>();
    if (!new_price) return nullptr;
    auto new_price_type = matched->read<2, std::optional<records::PriceType>>();
    if (!new_price_type) return nullptr;
    // Either optional may be empty; from_order_result decides what an empty price or price type
    // means and reports a bad combination as an error.
    auto made = records::ModifyPrice::from_order_result(*order_result, std::move(*new_price), *new_price_type);
    if (!made) return raise_value_error(made.error()).release();
    return record_to_python(std::move(*made)).release();
}

constexpr Parameter kModifyQuantityParameters[] = {{"order_result", Kind::Record, "OrderResult"},
                                                   {"new_quantity", Kind::Int64}};
constexpr Signature kModifyQuantity{"_testing", "modify_quantity", kModifyQuantityParameters, 2};

PyObject* modify_quantity(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kModifyQuantity>::match(args, kwargs);
    if (!matched) return nullptr;
    auto order_result = matched->read<0, records::OrderResult>();
    if (!order_result) return nullptr;
    auto new_quantity = matched->read<1, std::int64_t>();
    if (!new_quantity) return nullptr;
    // The quantity is passed as read; range rules belong to from_order_result, whose error becomes
    // ValueError.
    auto made = records::ModifyQuantity::from_order_result(*order_result, *new_quantity);
    if (!made) return raise_value_error(made.error()).release();
    return record_to_python(std::move(*made)).release();
}

constexpr Parameter kFragileListParameters[] = {{"count", Kind::Int64}, {"fail_at", Kind::Int64}};
constexpr Signature kFragileList{"_testing", "fragile_list", kFragileListParameters, 2};

// Builds all values before arming the failure counter, so only allocations made by list_to_python
// are counted.
PyObject* fragile_list(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kFragileList>::match(args, kwargs);
    if (!matched) return nullptr;
    auto count = matched->read<0, std::int64_t>();
    if (!count) return nullptr;
    auto fail_at = matched->read<1, std::int64_t>();
    if (!fail_at) return nullptr;
    std::vector<Fragile> values;
    // A count of zero or below leaves the vector empty.
    for (long i = 0; i < *count; ++i) values.emplace_back(i);
    // The class object exists before counting, so its own making allocates nothing counted.
    if (!get_type_object(kFragileClass)) return nullptr;
    // A negative fail_at keeps every allocation working; fail_at 0 makes the first one fail.
    allocations_before_failure = *fail_at;
    Ref list = list_to_python(std::move(values));
    // Reset whatever the outcome, so later Fragile objects allocate normally and the next call
    // starts from the never-fail state.
    allocations_before_failure = -1;
    // If list_to_python failed, the Ref is empty and release returns nullptr with its error set.
    return list.release();
}

// Comparing this before and after fragile_list shows whether values from a failed conversion were
// all destroyed.
PyObject* live_fragile(PyObject*, PyObject*) { return PyLong_FromLong(Fragile::live.load()); }

// Keyword-taking functions go through keyword_method and live_fragile through entry with no
// arguments; the all-null row ends the table for PyModule_AddFunctions.
PyMethodDef kRecordFunctions[] = {
    {"record_from_json", keyword_method<&from_json<kRecordFromJson, false>>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"list_from_json", keyword_method<&from_json<kListFromJson, true>>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"login_accounts", keyword_method<&login_accounts>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"copy_order_result", keyword_method<&copy_order_result>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"modify_price", keyword_method<&modify_price>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"modify_quantity", keyword_method<&modify_quantity>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"fragile_list", keyword_method<&fragile_list>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"live_fragile", entry<&live_fragile>, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace
}  // namespace testing

// Defined outside the anonymous namespace to match the declaration at the specialization, yet it
// can return the class spec, which is visible in this file.
const ClassSpec& BoundClass<testing::Fragile>::spec() noexcept { return testing::kFragileClass; }

// True only when every function was added; add_testing_submodule calls it after creating _testing
// and before attaching that module to its parent.
bool add_record_hooks(PyObject* testing_module) {
    return PyModule_AddFunctions(testing_module, testing::kRecordFunctions) == 0;
}

}  // namespace pymod
