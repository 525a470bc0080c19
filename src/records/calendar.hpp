// calendar.hpp
//
// Calendar and CalendarUnit: the body of the trading-calendar push (topic code "NGCCALND").
// The frame reader decodes it; nothing interprets its values.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/field_table.hpp"

namespace sdk_core::records {

struct CalendarUnit {
    std::int32_t tmno = 0;
    std::int32_t stts = 0;
    std::int32_t sust = 0;
    std::string next;
    std::string prev;
    std::string start;
    std::string finish;
};

struct Calendar {
    std::int32_t domn = 0;
    std::int32_t sbdm = 0;
    std::int32_t lino = 0;
    std::string mark;
    std::int32_t sess = 0;
    std::optional<CalendarUnit> c15;  // one unit, not a list
};

template <>
struct RecordTraits<CalendarUnit> {
    static constexpr std::string_view name = "CalendarUnit";
    static constexpr auto fields = std::tuple{
        field("tmno", "tmno", &CalendarUnit::tmno),
        field("stts", "stts", &CalendarUnit::stts),
        field("sust", "sust", &CalendarUnit::sust),
        field("next", "next", &CalendarUnit::next),
        field("prev", "prev", &CalendarUnit::prev),
        field("start", "start", &CalendarUnit::start),
        field("finish", "finish", &CalendarUnit::finish),
    };
};

template <>
struct RecordTraits<Calendar> {
    static constexpr std::string_view name = "Calendar";
    static constexpr auto fields = std::tuple{
        field("domn", "domn", &Calendar::domn),
        field("sbdm", "sbdm", &Calendar::sbdm),
        field("lino", "lino", &Calendar::lino),
        field("mark", "mark", &Calendar::mark),
        field("sess", "sess", &Calendar::sess),
        field("c15", "c15", &Calendar::c15, Presence::MayBeAbsent),
    };
};

}  // namespace sdk_core::records
