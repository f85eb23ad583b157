// Quorix::DateTime (stand-in): the calendar library with time-zone support that the date
// helpers and the date bracket methods use. A DateTime is a moment (epoch seconds, possibly
// fractional) seen in one time zone of the system's zone database; arithmetic is ICU's
// Gregorian calendar (proleptic) in that zone, formatting ICU's CLDR date patterns.
//
//   auto t = Quorix::DateTime::from_epoch(1711846800, "Europe/Berlin");
//   t.add(1, "months");                          // false when the local result does not exist
//   t.locale = Quorix::DateTime::Locale::load("de");
//   t.format_cldr("EEEE, d. MMMM y HH:mm zzzz"); // "Dienstag, 30. April 2024 03:00 ..."
//
// Zones come from the system's zone database (/usr/share/zoneinfo), not from ICU's own copy.
// Moments are limited to the years 1 to 9999. Unknown zones, impossible fields, moments outside
// those years, NaN and the infinities throw std::invalid_argument with a message naming the
// value; nothing falls back silently to UTC.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix {

class DateTime {
 public:
  class Locale;  // Quorix/DateTime/Locale.hpp

  static constexpr std::string_view UTC = "UTC";
  // The epochs of 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
  static constexpr double MIN_EPOCH = -62135596800.0;
  static constexpr double MAX_EPOCH = 253402300799.0;

  // Now (the current second), in the zone.
  static DateTime now(std::string_view zone = UTC);
  // The moment, in the zone.
  static DateTime from_epoch(double epoch, std::string_view zone = UTC);
  // A local date and time: year (required), month, day, hour, minute, second (defaults 1, 1,
  // 0, 0, 0), nanosecond, time_zone (default UTC). A local time the zone skips throws; one it
  // repeats is the earlier moment.
  static DateTime from_fields(const Value& fields);
  // Throws unless the zone database has the zone.
  static void check_zone(std::string_view zone);

  double epoch() const noexcept { return epoch_; }
  const std::string& time_zone() const noexcept { return zone_; }
  // The same moment in another zone.
  void set_time_zone(std::string_view zone);

  // Local fields: year, month (1-12), day, hour, minute, second, UTC offset in seconds.
  struct Fields {
    int year, month, day, hour, minute, second;
    int offset;
  };
  Fields fields() const;

  // Adds count units: "years", "months", "weeks", "days" keep the local time of day (the day
  // of the month is pinned to the month's end), "hours", "minutes", "seconds" move the moment.
  // False, and nothing changed, when the local result falls into a gap of the zone's time.
  // Throws for an unknown unit and a result outside the years 1 to 9999.
  bool add(std::int64_t count, std::string_view unit);

  // The moment written with a CLDR date pattern in `locale` (English when none is set).
  std::string format_cldr(std::string_view pattern) const;

  std::shared_ptr<const Locale> locale;

 private:
  DateTime(double epoch, std::string zone) : epoch_(epoch), zone_(std::move(zone)) {}
  // Adds count days (field UCAL_DATE), months (UCAL_MONTH) or years (UCAL_YEAR) on the local
  // calendar; false when the local result does not exist.
  bool add_local(std::int64_t count, int field);
  double epoch_;
  std::string zone_;
};

}  // namespace Quorix
