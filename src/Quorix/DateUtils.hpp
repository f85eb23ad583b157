// Quorix::DateUtils: month arithmetic and local-calendar operations.
//
//   Quorix::DateUtils::month_last_day(2, 2024);                        // 29
//   Quorix::DateUtils::local_startof(t, "day", "Europe/Berlin");       // local midnight of t
//   Quorix::DateUtils::add_local_interval(t, 1, "month", "America/New_York");
//
// "Local" is the process's time zone; the functions that take a zone set TZ to it for the
// duration of the call only (restored on every path) and refuse a zone the system's zone
// database does not have. Impossible input throws: std::runtime_error for a bad month, unit or
// missing year, std::invalid_argument for times and fields the calendar cannot represent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::DateUtils {

// Positions of the fields of a broken-down time, by unit name.
inline constexpr std::string_view UNITS[] = {"second", "minute", "hour", "day", "month", "year"};

// The month number of a name ("Dec", "december" give "12"); a text of digits comes back as it
// is; nothing for anything else.
std::optional<std::string> month_num(const Value& month);
// Days in the month (1 to 12) of the year; throws for another month.
int month_last_day(int month, int year);
// Time until the next local month begins, in days (with fraction) and in seconds.
double days_til_month_end(std::int64_t time);
std::int64_t time_til_month_end(std::int64_t time);
// 1 when the time lies in the current local month and year, else 0.
int timestamp_is_in_this_month(std::int64_t time, std::optional<std::int64_t> now = std::nullopt);
// The local date as YYYYMMDD (time 0: now).
std::string get_yyymmdd(std::int64_t time = 0);
// The epoch of the last second of that minute, hour, day, month or year (local time): the
// fields after the last one given are absent.
std::int64_t get_last_second_of_ymdhm(std::optional<int> year, std::optional<int> month = std::nullopt,
                                      std::optional<int> day = std::nullopt, std::optional<int> hour = std::nullopt,
                                      std::optional<int> minute = std::nullopt);
// The time plus count units ("year", "month", "week", "day", "hour", "minute", "second") in
// the zone (empty: UTC). Calendar units keep the local time of day; a result that
// falls into a gap of local time is computed in UTC instead.
std::int64_t add_local_interval(std::int64_t time, std::int64_t count, std::string_view unit, std::string_view zone);
// The start of the minute, hour, day, month or year holding the time, in the zone.
std::int64_t local_startof(std::int64_t time, std::string_view unit, std::string_view zone);

}  // namespace Quorix::DateUtils
