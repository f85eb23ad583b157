#include "Quorix/DateTime.hpp"

#include <absl/time/civil_time.h>
#include <absl/time/clock.h>
#include <absl/time/time.h>
#include <date/date.h>
#include <unicode/gregocal.h>
#include <unicode/rbtz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <stdexcept>

#include "Quorix/DateTime/Locale.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/Timezones.hpp"

namespace Quorix {
namespace {

using std::chrono::seconds;

[[noreturn]] void fail(const std::string& message) { throw std::invalid_argument(message); }

// A zone name is a relative path into the zone database: segments of letters, digits, '_', '-'
// and '+'. Anything else (an absolute path, a "." or ".." segment, the loader's own special
// forms such as "localtime" or "Fixed/...") never reaches the loader.
bool zone_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "localtime" || name.starts_with("Fixed/")) return false;
  bool segment_start = true;
  for (char c : name) {
    if (c == '/') {
      if (segment_start) return false;
      segment_start = true;
      continue;
    }
    if (!Text::is_alnum(c) && c != '_' && c != '-' && c != '+') return false;
    segment_start = false;
  }
  return !segment_start;
}

// Zones are read from the system's zone database (its rules are kept current by the system's
// updates; ICU's own copy is as old as ICU), once per process and zone.
const absl::TimeZone& locate(std::string_view name) {
  static std::map<std::string, absl::TimeZone, std::less<>> zones;
  if (auto it = zones.find(name); it != zones.end()) return it->second;
  if (!zone_name_ok(name)) fail("“" + std::string(name.substr(0, 64)) + "” is not a time zone.");
  absl::TimeZone zone;
  if (!absl::LoadTimeZone(std::string(name), &zone))
    fail("“" + std::string(name) + "” is not a time zone of the system's zone database.");
  return zones.emplace(std::string(name), zone).first->second;
}

// The system's zone: the zone /etc/localtime links to, as the C library reads it, else the
// configured one.
std::string system_zone_name() {
  if (auto linked = Timezones::localtime_link_zone(); linked && zone_name_ok(*linked)) return *linked;
  return Timezones::calculate_TZ_env();
}

// "local" is the process's own zone: TZ when it names a zone, else the system's.
std::string resolve_zone_name(std::string_view name) {
  if (name != "local") return std::string(name);
  if (const char* tz = std::getenv("TZ"); tz && *tz) return std::string(tz[0] == ':' ? tz + 1 : tz);
  return system_zone_name();
}

void check_epoch(double epoch) {
  if (std::isnan(epoch)) fail("NaN is not a moment in time.");
  if (!(epoch >= DateTime::MIN_EPOCH && epoch < DateTime::MAX_EPOCH + 1)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", epoch);
    fail(std::string("The time ") + buf + " lies outside the years 1 to 9999.");
  }
}

// Local seconds count from 1970-01-01 00:00 local time, as civil seconds do.
absl::CivilSecond civil(const date::local_seconds& local) {
  return absl::CivilSecond(1970, 1, 1) + local.time_since_epoch().count();
}

// The periods next to the one in force at an instant, looking back (step -1) or ahead (+1),
// until one with the other daylight flag; nothing when a few periods show none.
std::optional<absl::TimeZone::CivilInfo> other_flag_period(const absl::TimeZone& zone, absl::Time t, bool is_dst,
                                                           int step) {
  for (int i = 0; i < 4; ++i) {
    absl::TimeZone::CivilTransition trans;
    if (step < 0) {
      if (!zone.PrevTransition(t, &trans)) return std::nullopt;
      t = zone.At(trans.to).trans - absl::Seconds(1);  // the last second before the change
    } else {
      if (!zone.NextTransition(t, &trans)) return std::nullopt;
      t = zone.At(trans.to).trans;
    }
    const absl::TimeZone::CivilInfo info = zone.At(t);
    if (info.is_dst != is_dst) return info;
  }
  return std::nullopt;
}

// The standard offset and the daylight saving (seconds) of the period in force at an instant.
// The zone files say only whether daylight time is in force; its amount is the difference to
// the neighbouring standard time. Some zones (Ireland, Morocco) are written with a negative
// saving: their flagged period is the lower offset. ICU, and every name it gives, counts the
// higher offset as daylight time, so the flags of such a pair are read the other way round.
std::pair<int, int> raw_and_saving(const absl::TimeZone& zone, absl::Time instant) {
  const absl::TimeZone::CivilInfo info = zone.At(instant);
  auto other = other_flag_period(zone, instant, info.is_dst, -1);
  if (!other) other = other_flag_period(zone, instant, info.is_dst, 1);
  if (info.is_dst) {
    if (!other) return {info.offset - 3600, 3600};  // no standard time in sight: an hour
    if (info.offset > other->offset) return {other->offset, info.offset - other->offset};
    return {info.offset, 0};
  }
  if (other && other->offset < info.offset) return {other->offset, info.offset - other->offset};
  return {info.offset, 0};
}

// The instant whose period is in force at a local time: the local time's own, or, where the
// zone skips or repeats it, the last one before the change (as ICU's own zones take it).
absl::Time local_instant(const absl::TimeZone& zone, const date::local_seconds& local) {
  const absl::TimeZone::TimeInfo ti = zone.At(civil(local));
  return ti.kind == absl::TimeZone::TimeInfo::UNIQUE ? ti.pre : ti.trans - absl::Seconds(1);
}

// The instant of the change that absl reports as a civil transition.
absl::Time transition_instant(const absl::TimeZone& zone, const absl::TimeZone::CivilTransition& trans) {
  return zone.At(trans.to).trans;
}

// An ICU time zone that answers from the system's zone database. It is one of ICU's rule-based
// zones so that ICU's formatting treats it as its own zones: generic names ("Brasilia Time")
// look at the transitions around the moment, where for any other kind of zone ICU samples two
// dates half a year away and then compares the wrong offsets. Every answer comes from the zone
// database; the rules ICU keeps for the class stay empty.
class SystemZone final : public icu::RuleBasedTimeZone {
 public:
  SystemZone(const absl::TimeZone& zone, const std::string& id)
      : icu::RuleBasedTimeZone(icu::UnicodeString::fromUTF8(id),
                               new icu::InitialTimeZoneRule(icu::UnicodeString::fromUTF8(id), 0, 0)),
        zone_(&zone) {}
  SystemZone(const SystemZone&) = default;

  void getOffset(UDate date, UBool local, int32_t& raw, int32_t& dst, UErrorCode& ec) const override {
    if (U_FAILURE(ec)) return;
    if (!std::isfinite(date) || std::fabs(date) > 1e17) {
      ec = U_ILLEGAL_ARGUMENT_ERROR;
      return;
    }
    const seconds s{static_cast<std::int64_t>(std::floor(date / 1000))};
    const absl::Time instant = local ? local_instant(*zone_, date::local_seconds{s}) : absl::FromUnixSeconds(s.count());
    const auto [raw_s, dst_s] = raw_and_saving(*zone_, instant);
    raw = raw_s * 1000;
    dst = dst_s * 1000;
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
    const absl::Time now = absl::Now();
    for (int months = 0; months < 12; months += 3)
      if (zone_->At(now + absl::Hours(24 * 30 * months)).is_dst) return true;
    return false;
  }
  UBool getNextTransition(UDate base, UBool inclusive, icu::TimeZoneTransition& result) const override {
    if (!std::isfinite(base)) return false;
    absl::Time t = absl::FromUDate(base) - (inclusive ? absl::Nanoseconds(1) : absl::ZeroDuration());
    for (int i = 0; i < 32; ++i) {
      absl::TimeZone::CivilTransition trans;
      if (!zone_->NextTransition(t, &trans)) return false;
      t = transition_instant(*zone_, trans);
      if (describe(t, result)) return true;
    }
    return false;
  }
  UBool getPreviousTransition(UDate base, UBool inclusive, icu::TimeZoneTransition& result) const override {
    if (!std::isfinite(base)) return false;
    absl::Time t = absl::FromUDate(base) + (inclusive ? absl::Nanoseconds(1) : absl::ZeroDuration());
    for (int i = 0; i < 32; ++i) {
      absl::TimeZone::CivilTransition trans;
      if (!zone_->PrevTransition(t, &trans)) return false;
      t = transition_instant(*zone_, trans);
      if (describe(t, result)) return true;
    }
    return false;
  }
  // A local time the zone skips or repeats takes the offset before the change (FORMER) or after
  // it (LATTER), as asked.
  void getOffsetFromLocal(UDate date, UTimeZoneLocalOption skipped, UTimeZoneLocalOption repeated, int32_t& raw,
                          int32_t& dst, UErrorCode& ec) const override {
    if (U_FAILURE(ec)) return;
    if (!std::isfinite(date) || std::fabs(date) > 1e17) {
      ec = U_ILLEGAL_ARGUMENT_ERROR;
      return;
    }
    const seconds s{static_cast<std::int64_t>(std::floor(date / 1000))};
    const absl::TimeZone::TimeInfo ti = zone_->At(civil(date::local_seconds{s}));
    absl::Time instant = ti.pre;
    if (ti.kind != absl::TimeZone::TimeInfo::UNIQUE) {
      const int option = ti.kind == absl::TimeZone::TimeInfo::SKIPPED ? skipped : repeated;
      const bool latter = (option & UCAL_TZ_LOCAL_LATTER) == UCAL_TZ_LOCAL_LATTER;
      instant = latter ? ti.trans : ti.trans - absl::Seconds(1);
    }
    const auto [raw_s, dst_s] = raw_and_saving(*zone_, instant);
    raw = raw_s * 1000;
    dst = dst_s * 1000;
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
  SystemZone* clone() const override { return new SystemZone(*this); }
  static UClassID getStaticClassID() {
    static char id = 0;
    return &id;
  }
  UClassID getDynamicClassID() const override { return getStaticClassID(); }

 private:
  // The change at instant t, as ICU describes one: the periods before and after it. False when
  // neither the standard offset nor the saving changes (only the abbreviation did).
  bool describe(absl::Time t, icu::TimeZoneTransition& result) const {
    const auto [raw_before, dst_before] = raw_and_saving(*zone_, t - absl::Seconds(1));
    const auto [raw_after, dst_after] = raw_and_saving(*zone_, t);
    if (raw_before == raw_after && dst_before == dst_after) return false;
    icu::UnicodeString id;
    getID(id);
    result.setTime(absl::ToUDate(t));
    result.adoptFrom(new icu::InitialTimeZoneRule(id, raw_before * 1000, dst_before * 1000));
    result.adoptTo(new icu::InitialTimeZoneRule(id, raw_after * 1000, dst_after * 1000));
    return true;
  }

  const absl::TimeZone* zone_;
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
    if (ok) n = static_cast<long long>(d);  // only in range: any other conversion is undefined
  }
  if (!ok || n < low || n > high)
    fail("The " + std::string(name) + " “" + text(v) + "” is not between " + std::to_string(low) + " and " +
         std::to_string(high) + ".");
  return static_cast<int>(n);
}

}  // namespace

void DateTime::check_zone(std::string_view zone) { system_zone(resolve_zone_name(zone)); }

DateTime DateTime::now(std::string_view zone) {
  // The C library's second, as everything else that compares with "now" reads it: the precise
  // clock can already show the next second while time() does not, and "now" would lie ahead
  // of itself.
  return from_epoch(static_cast<double>(std::time(nullptr)), zone);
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
  const unsigned last =
      static_cast<unsigned>((date::year{year} / date::month{static_cast<unsigned>(month)} / date::last).day());
  const int day = field(fields, "day", 1, 1, static_cast<int>(last));
  const int hour = field(fields, "hour", 0, 0, 23);
  const int minute = field(fields, "minute", 0, 0, 59);
  const int second = field(fields, "second", 0, 0, 59);
  const int nanosecond = field(fields, "nanosecond", 0, 0, 999999999);
  const Value& zone_v = member(fields, "time_zone");
  std::string zone = resolve_zone_name(zone_v.is_null() ? std::string(UTC) : text(zone_v));
  const absl::TimeZone& tz = locate(zone);
  const date::local_seconds local = date::local_days{date::year{year} / date::month{static_cast<unsigned>(month)} /
                                                     date::day{static_cast<unsigned>(day)}} +
                                    std::chrono::hours{hour} + std::chrono::minutes{minute} + seconds{second};
  const absl::TimeZone::TimeInfo info = tz.At(civil(local));
  if (info.kind == absl::TimeZone::TimeInfo::SKIPPED)
    fail("The local time " + date::format("%F %T", local) + " does not exist in " + zone + ".");
  // A repeated local time is the earlier moment: the one with the offset before the change.
  const double epoch = static_cast<double>(absl::ToUnixSeconds(info.pre)) + nanosecond / 1e9;
  check_epoch(epoch);
  return DateTime(epoch, std::move(zone));
}

void DateTime::set_time_zone(std::string_view zone) {
  std::string name = resolve_zone_name(zone);
  system_zone(name);
  zone_ = std::move(name);
}

DateTime::Fields DateTime::fields() const {
  const absl::TimeZone::CivilInfo info =
      locate(zone_).At(absl::FromUnixSeconds(static_cast<std::int64_t>(std::floor(epoch_))));
  const absl::CivilSecond& c = info.cs;
  return {static_cast<int>(c.year()), c.month(), c.day(), c.hour(), c.minute(), c.second(), info.offset};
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
  if (count > std::numeric_limits<int32_t>::max() / u->factor ||
      count < std::numeric_limits<int32_t>::min() / u->factor)
    fail("Adding " + std::to_string(count) + " " + std::string(unit) + " leaves the years 1 to 9999.");

  if (u->keeps_wall_time) return add_local(count * u->factor, u->field);
  auto cal = calendar(zone_);
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(epoch_ * 1000, status);
  cal->add(u->field, static_cast<int32_t>(count * u->factor), status);
  const UDate after = cal->getTime(status);
  if (U_FAILURE(status) || !std::isfinite(after))
    fail("Adding " + std::to_string(count) + " " + std::string(unit) + " leaves the years 1 to 9999.");
  check_epoch(after / 1000);
  // Keep the fraction below a millisecond that the calendar does not carry.
  epoch_ = after / 1000 + (epoch_ * 1000 - std::floor(epoch_ * 1000)) / 1000;
  return true;
}

// Calendar units count on the local calendar: the local date moves, the local time of day
// stays, and the zone then says which moment that is. (Counting in elapsed time and correcting
// by the change of offset goes wrong where a zone skips a whole day.)
bool DateTime::add_local(std::int64_t count, int field) {
  const absl::TimeZone& tz = locate(zone_);
  const double whole = std::floor(epoch_);
  const absl::CivilSecond local = tz.At(absl::FromUnixSeconds(static_cast<std::int64_t>(whole))).cs;
  const std::int64_t day_second = local - absl::CivilSecond(absl::CivilDay(local));
  absl::CivilDay day;
  if (field == UCAL_DATE) {
    day = absl::CivilDay(local) + count;
  } else {
    // Years and months: the day of the month is pinned to the end of the month reached.
    const absl::CivilMonth month = absl::CivilMonth(local) + (field == UCAL_YEAR ? count * 12 : count);
    const absl::CivilDay first(month);
    const int last = (absl::CivilDay(month + 1) - 1).day();
    day = first + (std::min(local.day(), last) - 1);
  }
  if (day.year() < 1 || day.year() > 9999)
    fail("Adding " + std::to_string(count) + (field == UCAL_DATE ? " days" : " months") +
         " leaves the years 1 to 9999.");
  const absl::TimeZone::TimeInfo info = tz.At(absl::CivilSecond(day) + day_second);
  if (info.kind == absl::TimeZone::TimeInfo::SKIPPED) return false;
  // A repeated local time is the earlier moment, as from_fields takes it.
  const double after = static_cast<double>(absl::ToUnixSeconds(info.pre));
  check_epoch(after);
  epoch_ = after + (epoch_ - whole);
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
