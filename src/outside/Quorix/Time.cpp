/*
 * Splits epoch seconds into calendar fields and joins fields back, through localtime_r, gmtime_r
 * and mktime. The two local directions call tzset first, since localtime_r need not do so itself;
 * gmtime uses no zone. Both splits end in from_tm, and a time the C library refuses becomes an
 * exception.
 */
#include "Quorix/Time.hpp"

#include <time.h>

#include <climits>
#include <ctime>
#include <stdexcept>
#include <string>

namespace Quorix::Time {
namespace {

// Shifts the C library's bases: tm_mon 1 and tm_year 124 become month 2 and year 2024. A negative
// tm_isdst (unknown) counts as no daylight time.
LocalTime from_tm(const std::tm& tm) {
  return {tm.tm_sec,         tm.tm_min,  tm.tm_hour, tm.tm_mday,      tm.tm_mon + 1,
          tm.tm_year + 1900, tm.tm_wday, tm.tm_yday, tm.tm_isdst > 0, tm.tm_gmtoff};
}

[[noreturn]] void out_of_range(std::int64_t time) {
  throw std::invalid_argument("The time " + std::to_string(time) + " cannot be shown as a calendar date.");
}

}  // namespace

LocalTime localtime(std::int64_t time) {
  ::tzset();
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) out_of_range(time);
  return from_tm(tm);
}

LocalTime gmtime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) out_of_range(time);
  return from_tm(tm);
}

std::int64_t timelocal(int second, int minute, int hour, int day, int month, int year) {
  auto range = [](const char* name, int v, int low, int high) {
    if (v < low || v > high)
      throw std::invalid_argument(std::string("The ") + name + " " + std::to_string(v) + " is not between " +
                                  std::to_string(low) + " and " + std::to_string(high) + ".");
  };
  // The low bound keeps year - 1900 below from overflowing, and the month must be checked before
  // it indexes days.
  range("year", year, INT_MIN + 1900 + 1, INT_MAX / 2);
  range("month", month, 1, 12);
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  range("day", day, 1, days[month - 1] + (month == 2 && leap ? 1 : 0));
  range("hour", hour, 0, 23);
  range("minute", minute, 0, 59);
  range("second", second, 0, 59);
  ::tzset();
  std::tm tm{};
  tm.tm_sec = second;
  tm.tm_min = minute;
  tm.tm_hour = hour;
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  // Lets mktime decide whether daylight time applies.
  tm.tm_isdst = -1;
  // mktime answers -1 both for an error and for one second before 1970: tell them apart.
  tm.tm_wday = -1;
  // On success mktime sets tm_wday to 0 to 6, so a -1 still there means failure.
  const std::time_t t = ::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1)
    throw std::invalid_argument("The local time " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                std::to_string(day) + " cannot be converted.");
  return static_cast<std::int64_t>(t);
}

}  // namespace Quorix::Time
