// Quorix::Time (stand-in): the product's split and join of local time, over the C library's
// conversions in the process's time zone (TZ, else the system's).
//
//   auto f = Quorix::Time::localtime(t);     // f.second, f.minute, f.hour, f.day, f.month (1-12), f.year
//   std::int64_t t2 = Quorix::Time::timelocal(0, 0, 0, 1, f.month, f.year);   // midnight of the 1st
//
// The zone is read again on every call, so a TZ set for a scope takes effect at once. Times
// whose year does not fit, and fields that make no time, throw std::invalid_argument.
#pragma once

#include <cstdint>

namespace Quorix::Time {

struct LocalTime {
  int second, minute, hour, day, month, year;  // month 1 to 12, year in full
  int wday, yday;                              // 0 = Sunday; 0 = 1 January
  bool isdst;
  long gmtoff;  // seconds east of UTC
};

LocalTime localtime(std::int64_t time);
LocalTime gmtime(std::int64_t time);
// Epoch seconds of a local date and time. Fields outside their ranges (second and minute 0-59,
// hour 0-23, day 1 to the month's last, month 1-12) throw; a time the zone skips is moved
// forward by the length of the gap, as the C library does.
std::int64_t timelocal(int second, int minute, int hour, int day, int month, int year);

}  // namespace Quorix::Time
