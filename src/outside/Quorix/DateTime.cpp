#include "Quorix/DateTime.hpp"

#include <date/tz.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>

#include "Quorix/DateTime/Locale.hpp"

namespace Quorix {
namespace {

using std::chrono::seconds;

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

const date::time_zone* locate(std::string_view name) {
  if (name.empty() || name.size() > 255) fail("“" + std::string(name.substr(0, 64)) + "” is not a time zone.");
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    fail("“" + std::string(name) + "” is not a time zone of the system's zone database.");
  }
}

// "local" is the process's own zone: TZ when it names a zone, else the system's.
std::string resolve_zone_name(std::string_view name) {
  if (name != "local") return std::string(name);
  if (const char* tz = std::getenv("TZ"); tz && *tz) return std::string(tz[0] == ':' ? tz + 1 : tz);
  try {
    return std::string(date::current_zone()->name());
  } catch (const std::exception&) {
    return std::string(DateTime::UTC);
  }
}

void check_epoch(double epoch) {
  if (std::isnan(epoch)) fail("NaN is not a moment in time.");
  if (!(epoch >= DateTime::MIN_EPOCH && epoch < DateTime::MAX_EPOCH + 1)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", epoch);
    fail(std::string("The time ") + buf + " lies outside the years 1 to 9999.");
  }
}

// An ICU time zone that answers from the system's zone database. Local times a zone skips or
// repeats take the offset in force before the change, as ICU's own zones do.
class SystemZone final : public icu::TimeZone {
 public:
  SystemZone(const date::time_zone* zone, const std::string& id)
      : icu::TimeZone(icu::UnicodeString::fromUTF8(id)), zone_(zone) {}
  SystemZone(const SystemZone&) = default;

  void getOffset(UDate date, UBool local, int32_t& raw, int32_t& dst, UErrorCode& ec) const override {
    if (U_FAILURE(ec)) return;
    if (!std::isfinite(date)) {
      ec = U_ILLEGAL_ARGUMENT_ERROR;
      return;
    }
    const seconds s{static_cast<std::int64_t>(std::floor(date / 1000))};
    date::sys_info info = local ? zone_->get_info(date::local_seconds{s}).first : zone_->get_info(date::sys_seconds{s});
    dst = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(info.save).count());
    raw = static_cast<int32_t>(info.offset.count() * 1000) - dst;
  }
  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t, int32_t millis,
                    UErrorCode& ec) const override {
    if (era == icu::GregorianCalendar::BC) year = 1 - year;
    const date::local_days d{date::year{year} / date::month{static_cast<unsigned>(month + 1)} /
                             date::day{static_cast<unsigned>(day)}};
    int32_t raw = 0, dst = 0;
    getOffset(static_cast<double>(d.time_since_epoch().count()) * 86400000.0 + millis, true, raw, dst, ec);
    return raw + dst;
  }
  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t dow, int32_t millis, int32_t,
                    UErrorCode& ec) const override {
    return getOffset(era, year, month, day, dow, millis, ec);
  }
  void setRawOffset(int32_t) override {}
  int32_t getRawOffset() const override {
    int32_t raw = 0, dst = 0;
    UErrorCode ec = U_ZERO_ERROR;
    getOffset(icu::Calendar::getNow(), false, raw, dst, ec);
    return raw;
  }
  UBool useDaylightTime() const override {
    const auto now = std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now());
    for (int months = 0; months < 12; months += 3)
      if (zone_->get_info(now + date::months{months}).save.count() != 0) return true;
    return false;
  }
  UBool inDaylightTime(UDate date, UErrorCode& ec) const override {
    int32_t raw = 0, dst = 0;
    getOffset(date, false, raw, dst, ec);
    return dst != 0;
  }
  UBool hasSameRules(const icu::TimeZone& other) const override {
    auto* o = dynamic_cast<const SystemZone*>(&other);
    return o && o->zone_ == zone_;
  }
  icu::TimeZone* clone() const override { return new SystemZone(*this); }
  static UClassID getStaticClassID() {
    static char id = 0;
    return &id;
  }
  UClassID getDynamicClassID() const override { return getStaticClassID(); }

 private:
  const date::time_zone* zone_;
};

const SystemZone& system_zone(const std::string& name) {
  static std::map<std::string, std::unique_ptr<SystemZone>, std::less<>> zones;
  auto it = zones.find(name);
  if (it == zones.end()) it = zones.emplace(name, std::make_unique<SystemZone>(locate(name), name)).first;
  return *it->second;
}

std::unique_ptr<icu::GregorianCalendar> calendar(const std::string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(system_zone(zone), icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) throw std::runtime_error("The calendar cannot be made.");
  // Gregorian rules for every year, as the zone database counts.
  cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
  return cal;
}

int field(const Value& fields, const char* name, int fallback, int low, int high) {
  const Value& v = member(fields, name);
  if (v.is_null()) return fallback;
  long long n = 0;
  bool ok = false;
  if (v.is_number_integer()) {
    n = v.get<long long>();
    ok = true;
  } else if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    errno = 0;
    n = std::strtoll(s.c_str(), &end, 10);
    ok = !s.empty() && *end == '\0' && errno == 0;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15;
    n = static_cast<long long>(d);
  }
  if (!ok || n < low || n > high)
    fail("The " + std::string(name) + " “" + text(v) + "” is not between " + std::to_string(low) + " and " +
         std::to_string(high) + ".");
  return static_cast<int>(n);
}

}  // namespace

void DateTime::check_zone(std::string_view zone) { system_zone(resolve_zone_name(zone)); }

DateTime DateTime::now(std::string_view zone) {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  return from_epoch(static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(t).count()), zone);
}

DateTime DateTime::from_epoch(double epoch, std::string_view zone) {
  check_epoch(epoch);
  std::string name = resolve_zone_name(zone);
  system_zone(name);
  return DateTime(epoch, std::move(name));
}

DateTime DateTime::from_fields(const Value& fields) {
  if (!fields.is_object()) fail("Date fields must be a map.");
  if (member(fields, "year").is_null()) fail("Date fields need a year.");
  const int year = field(fields, "year", 1, 1, 9999);
  const int month = field(fields, "month", 1, 1, 12);
  const unsigned last = static_cast<unsigned>(
      (date::year{year} / date::month{static_cast<unsigned>(month)} / date::last).day());
  const int day = field(fields, "day", 1, 1, static_cast<int>(last));
  const int hour = field(fields, "hour", 0, 0, 23);
  const int minute = field(fields, "minute", 0, 0, 59);
  const int second = field(fields, "second", 0, 0, 59);
  const int nanosecond = field(fields, "nanosecond", 0, 0, 999999999);
  const Value& zone_v = member(fields, "time_zone");
  std::string zone = resolve_zone_name(zone_v.is_null() ? std::string(UTC) : text(zone_v));
  const date::time_zone* tz = locate(zone);
  const date::local_seconds local = date::local_days{date::year{year} / date::month{static_cast<unsigned>(month)} /
                                                     date::day{static_cast<unsigned>(day)}} +
                                    std::chrono::hours{hour} + std::chrono::minutes{minute} + seconds{second};
  const date::local_info info = tz->get_info(local);
  if (info.result == date::local_info::nonexistent)
    fail("The local time " + date::format("%F %T", local) + " does not exist in " + zone + ".");
  const double epoch = static_cast<double>((local.time_since_epoch() - info.first.offset).count()) + nanosecond / 1e9;
  check_epoch(epoch);
  return DateTime(epoch, std::move(zone));
}

void DateTime::set_time_zone(std::string_view zone) {
  std::string name = resolve_zone_name(zone);
  system_zone(name);
  zone_ = std::move(name);
}

DateTime::Fields DateTime::fields() const {
  const date::time_zone* tz = locate(zone_);
  const date::sys_seconds s{seconds{static_cast<std::int64_t>(std::floor(epoch_))}};
  const date::sys_info info = tz->get_info(s);
  const date::local_seconds local{s.time_since_epoch() + info.offset};
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<seconds> hms{local - day};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
          static_cast<int>(info.offset.count())};
}

bool DateTime::add(std::int64_t count, std::string_view unit) {
  struct Unit {
    std::string_view name;
    UCalendarDateFields field;
    int factor;
    bool keeps_wall_time;
  };
  static constexpr Unit units[] = {
      {"years", UCAL_YEAR, 1, true},      {"months", UCAL_MONTH, 1, true},       {"weeks", UCAL_DATE, 7, true},
      {"days", UCAL_DATE, 1, true},       {"hours", UCAL_HOUR_OF_DAY, 1, false}, {"minutes", UCAL_MINUTE, 1, false},
      {"seconds", UCAL_SECOND, 1, false},
  };
  const Unit* u = nullptr;
  for (const Unit& candidate : units)
    if (candidate.name == unit) u = &candidate;
  if (!u) fail("“" + std::string(unit) + "” is not a unit of time.");
  if (count > std::numeric_limits<int32_t>::max() / u->factor || count < std::numeric_limits<int32_t>::min() / u->factor)
    fail("Adding " + std::to_string(count) + " " + std::string(unit) + " leaves the years 1 to 9999.");

  auto cal = calendar(zone_);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(epoch_ * 1000, status);
  const int32_t wall_before = cal->get(UCAL_MILLISECONDS_IN_DAY, status);
  cal->add(u->field, static_cast<int32_t>(count * u->factor), status);
  const UDate after = cal->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(after))
    fail("Adding " + std::to_string(count) + " " + std::string(unit) + " leaves the years 1 to 9999.");
  check_epoch(after / 1000);
  if (u->keeps_wall_time && cal->get(UCAL_MILLISECONDS_IN_DAY, status) != wall_before) return false;
  // Keep the fraction below a millisecond that the calendar does not carry.
  epoch_ = after / 1000 + (epoch_ * 1000 - std::floor(epoch_ * 1000)) / 1000;
  return true;
}

std::string DateTime::format_cldr(std::string_view pattern) const {
  std::shared_ptr<const Locale> l = locale ? locale : Locale::load("en");
  icu::SimpleDateFormat& f = l->formatter(pattern);
  // Setting a zone copies it: only when the formatter holds another one.
  const SystemZone& zone = system_zone(zone_);
  if (!zone.hasSameRules(f.getTimeZone())) f.setTimeZone(zone);
  icu::UnicodeString out;
  icu::FieldPosition pos;
  f.format(epoch_ * 1000, out, pos);
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace Quorix
