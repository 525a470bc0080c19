/*
 * Looks up registered records by name with a linear scan and dispatches decoding. A "list:" prefix
 * is stripped before the lookup and selects the array decoder instead of the single-record one.
 */
#include "records/record_registry.hpp"

#include <fmt/format.h>

namespace sdk_core::records {

namespace {
constexpr std::string_view kListPrefix = "list:";
}  // namespace

const RegisteredRecord* find_registered_record(std::string_view name) {
    for (const auto& record : registered_records()) {
        if (record.name == name) return &record;
    }
    return nullptr;
}

TextOutcome decode_registered(std::string_view name, const json& value) {
    bool list = name.starts_with(kListPrefix);
    std::string_view record_name = list ? name.substr(kListPrefix.size()) : name;
    const RegisteredRecord* record = find_registered_record(record_name);
    // The error quotes the name as given, including any prefix.
    if (record == nullptr) return fail(fmt::format("unknown record {}", name));
    return list ? record->decode_list(value) : record->decode_one(value);
}

}  // namespace sdk_core::records
