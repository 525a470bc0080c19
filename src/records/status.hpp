// status.hpp
//
// TAStatus: the status block a reply body may carry under "TAStatus". The method call applies
// is_error to it to decide whether the reply failed.
//
// Thread safety: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/field_table.hpp"

namespace sdk_core::records {

struct TAStatus {
    std::string date;
    std::string time;
    std::int64_t code = 0;  // 0 means success
    std::int64_t count = 0;
    std::optional<std::string> cause;  // the failure message
    std::optional<std::string> erro;   // error indicator: absent, null or "0" means no error

    // A failure when code is not 0, or when erro is present and not exactly "0".
    [[nodiscard]] bool is_error() const noexcept;
};

template <>
struct RecordTraits<TAStatus> {
    static constexpr std::string_view name = "TAStatus";
    static constexpr auto fields = std::tuple{
        field("date", "date", &TAStatus::date),
        field("time", "time", &TAStatus::time),
        field("code", "code", &TAStatus::code),
        field("count", "count", &TAStatus::count),
        field("cause", "cause", &TAStatus::cause, Presence::MayBeAbsent),
        field("erro", "erro", &TAStatus::erro, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
