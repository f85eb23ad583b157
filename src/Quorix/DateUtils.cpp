#include "Quorix/DateUtils.hpp"

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "Quorix/DateTime.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Time.hpp"

namespace Quorix::DateUtils {
namespace {

constexpr std::pair<std::string_view, int> MONTH_NAMES[] = {
    {"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},  {"may", 5},  {"jun", 6},
    {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12},
};
constexpr int DAYS_IN_MONTH[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The calendar library's name of a unit is the unit with this suffix.
constexpr std::string_view UNIT_SUFFIX = "s";

// TZ set to a zone for a scope; the former value (or its absence) comes back on every path.
class ZoneScope {
 public:
  explicit ZoneScope(std::string_view zone) {
    if (zone.empty()) return;
    DateTime::check_zone(zone);  // a zone the database lacks would silently be UTC to the C library
    if (const char* old = std::getenv("TZ")) old_ = old;
    set_ = true;
    ::setenv("TZ", std::string(zone).c_str(), 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (!set_) return;
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool set_ = false;
  std::optional<std::string> old_;
};

// Midnight of the first day of the month after the time's local month.
std::int64_t next_month_start(std::int64_t time) {
  LoadModule::load_code_module("Quorix::Time");
  const Time::LocalTime t = Time::localtime(time);
  int month = t.month + 1, year = t.year;
  if (month > 12) {
    month = 1;
    ++year;
  }
  return Time::timelocal(0, 0, 0, 1, month, year);
}

int unit_index(std::string_view unit) {
  for (std::size_t i = 0; i < std::size(UNITS); ++i)
    if (UNITS[i] == unit) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::optional<std::string> month_num(const Value& month) {
  if (month.is_null()) return std::nullopt;
  const std::string s = text(month);
  if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) return s;
  const std::string key = Quorix::Text::to_lower(s.substr(0, 3));
  for (const auto& [name, number] : MONTH_NAMES)
    if (name == key) return std::to_string(number);
  return std::nullopt;
}

int month_last_day(int month, int year) {
  if (month < 1 || month > 12) throw std::runtime_error("There is no month number " + std::to_string(month) + ".");
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return DAYS_IN_MONTH[month - 1];
}

double days_til_month_end(std::int64_t time) { return static_cast<double>(next_month_start(time) - time) / 86400; }

std::int64_t time_til_month_end(std::int64_t time) { return next_month_start(time) - time; }

int timestamp_is_in_this_month(std::int64_t time, std::optional<std::int64_t> now) {
  const Time::LocalTime a = Time::localtime(time);
  const Time::LocalTime b = Time::localtime(now ? *now : static_cast<std::int64_t>(std::time(nullptr)));
  return a.month == b.month && a.year == b.year ? 1 : 0;
}

std::string get_yyymmdd(std::int64_t time) {
  if (time == 0) time = static_cast<std::int64_t>(std::time(nullptr));
  const Time::LocalTime t = Time::localtime(time);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
  return buf;
}

std::int64_t get_last_second_of_ymdhm(std::optional<int> year, std::optional<int> month, std::optional<int> day,
                                      std::optional<int> hour, std::optional<int> minute) {
  if (!year) throw std::runtime_error("Need a year.");
  LoadModule::load_code_module("Quorix::Time");
  if (minute) return Time::timelocal(59, *minute, hour.value_or(0), day.value_or(1), month.value_or(1), *year);
  if (hour) return Time::timelocal(59, 59, *hour, day.value_or(1), month.value_or(1), *year);
  if (day && *day) {
    if (!month || !*month) throw std::runtime_error("A day needs a month.");
    return Time::timelocal(59, 59, 23, *day, *month, *year);
  }
  if (month && *month < 12) return Time::timelocal(0, 0, 0, 1, *month + 1, *year) - 1;
  return Time::timelocal(0, 0, 0, 1, 1, *year + 1) - 1;
}

std::int64_t add_local_interval(std::int64_t time, std::int64_t count, std::string_view unit, std::string_view zone) {
  ZoneScope scope(zone);
  DateTime moment = DateTime::from_epoch(static_cast<double>(time), zone.empty() ? DateTime::UTC : zone);
  const std::string units = std::string(unit) + std::string(UNIT_SUFFIX);
  if (!moment.add(count, units)) {
    // The local result does not exist (a gap of local time): add in UTC, then look back.
    const std::string back = moment.time_zone();
    moment.set_time_zone(DateTime::UTC);
    moment.add(count, units);
    moment.set_time_zone(back);
  }
  return static_cast<std::int64_t>(moment.epoch());
}

std::int64_t local_startof(std::int64_t time, std::string_view unit, std::string_view zone) {
  ZoneScope scope(zone);
  LoadModule::load_code_module("Quorix::Time");
  const int index = unit_index(unit) - 1;
  if (index < 0) throw std::runtime_error("“" + std::string(unit) + "” is not a unit to start from.");
  const Time::LocalTime t = Time::localtime(time);
  int fields[6] = {t.second, t.minute, t.hour, t.day, t.month, t.year};
  for (int i = 0; i <= index; ++i) fields[i] = (i == 3 || i == 4) ? 1 : 0;
  const std::int64_t joined = Time::timelocal(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  // A local time the zone repeats has two moments, and the join may take either: the start
  // of the unit is the one with the offset of the time itself, so that it never lies after it.
  const std::int64_t same_offset = joined + (Time::localtime(joined).gmtoff - t.gmtoff);
  if (same_offset != joined) {
    const Time::LocalTime s = Time::localtime(same_offset);
    if (s.gmtoff == t.gmtoff && s.second == fields[0] && s.minute == fields[1] && s.hour == fields[2] &&
        s.day == fields[3] && s.month == fields[4] && s.year == fields[5])
      return same_offset;
  }
  return joined;
}

}  // namespace Quorix::DateUtils
