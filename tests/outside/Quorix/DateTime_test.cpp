// The calendar stand-in: zones from the system's database, local fields, arithmetic that
// reports gaps of local time, and the limits of what it represents.
#include "Quorix/DateTime.hpp"

#include <gtest/gtest.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

using Quorix::DateTime;

TEST(DateTime, FieldsInTheZone) {
  auto t = DateTime::from_epoch(1711846800, "Europe/Berlin");  // 2024-03-31 01:00 UTC
  auto f = t.fields();
  EXPECT_EQ(f.year, 2024);
  EXPECT_EQ(f.month, 3);
  EXPECT_EQ(f.day, 31);
  EXPECT_EQ(f.hour, 3);
  EXPECT_EQ(f.offset, 7200);
  t.set_time_zone("America/New_York");
  EXPECT_EQ(t.fields().hour, 21);
  EXPECT_EQ(t.fields().day, 30);
  EXPECT_EQ(t.epoch(), 1711846800);
}

// Days, weeks, months and years count on the local calendar, also across a day the zone
// skipped (Samoa went from 29 to 31 December 2011).
TEST(DateTime, CalendarUnitsCountLocalDays) {
  struct Case {
    double from;
    int count;
    const char* unit;
    const char* zone;
    const char* expected;
  } const cases[] = {
      {1325073600, 1, "weeks", "Pacific/Apia", "2012-01-04 02:00 +14:00"},
      {1325073600, 7, "days", "Pacific/Apia", "2012-01-04 02:00 +14:00"},
      {1325073600, 1, "months", "Pacific/Apia", "2012-01-28 02:00 +14:00"},
      {1325592000, -7, "days", "Pacific/Apia", "2011-12-28 02:00 -10:00"},
      {1325160000, 2, "days", "Pacific/Apia", "2011-12-31 02:00 +14:00"},
      {1729936800.5, 1, "days", "Europe/Berlin", "2024-10-27 12:00 +01:00"},
      {1709204400, 1, "years", "Europe/Berlin", "2025-02-28 12:00 +01:00"},
  };
  for (const Case& c : cases) {
    auto t = DateTime::from_epoch(c.from, c.zone);
    EXPECT_TRUE(t.add(c.count, c.unit)) << c.from << " " << c.unit;
    EXPECT_EQ(t.format_cldr("y-MM-dd HH:mm xxx"), c.expected) << c.from << " " << c.count << " " << c.unit;
    EXPECT_EQ(t.epoch() - std::floor(t.epoch()), c.from - std::floor(c.from)) << "the fraction stays";
  }
  // The day Samoa skipped has no 02:00.
  auto t = DateTime::from_epoch(1325160000, "Pacific/Apia");  // 29 December 02:00
  EXPECT_FALSE(t.add(1, "days"));
  EXPECT_EQ(t.epoch(), 1325160000);
}

TEST(DateTime, AddReportsAGapAndChangesNothing) {
  auto t = DateTime::from_epoch(1711762200, "Europe/Berlin");  // 2024-03-30 02:30 CET
  EXPECT_FALSE(t.add(1, "days"));
  EXPECT_EQ(t.epoch(), 1711762200);
  EXPECT_TRUE(t.add(1, "hours"));
  EXPECT_EQ(t.epoch(), 1711762200 + 3600);
  EXPECT_THROW(t.add(1, "fortnights"), std::invalid_argument);
}

TEST(DateTime, TheLimitsOfTheCalendar) {
  EXPECT_NO_THROW(DateTime::from_epoch(DateTime::MAX_EPOCH));
  EXPECT_NO_THROW(DateTime::from_epoch(DateTime::MIN_EPOCH));
  for (double bad :
       {DateTime::MAX_EPOCH + 1, DateTime::MIN_EPOCH - 1, double(NAN), double(INFINITY), -double(INFINITY), 1e300})
    EXPECT_THROW(DateTime::from_epoch(bad), std::invalid_argument) << bad;
  auto last = DateTime::from_epoch(DateTime::MAX_EPOCH);
  EXPECT_THROW(last.add(1, "seconds"), std::invalid_argument);
  EXPECT_EQ(last.epoch(), DateTime::MAX_EPOCH);
  EXPECT_EQ(last.format_cldr("y-MM-dd HH:mm:ss"), "9999-12-31 23:59:59");
  // Gregorian rules before 1582 too: 0001-01-01 was a Monday.
  EXPECT_EQ(DateTime::from_epoch(DateTime::MIN_EPOCH).format_cldr("EEEE y-MM-dd"), "Monday 1-01-01");
}

TEST(DateTime, ZonesComeFromTheSystemsDatabase) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5"})
    EXPECT_NO_THROW(DateTime::check_zone(zone)) << zone;
  for (const char* zone :
       {"", "Mars/Base", "europe/berlin", "../zoneinfo/UTC", "/etc/passwd", "CEST", "Europe//Berlin", "Europe/Berlin/",
        "Europe/./Berlin", "localtime", "Fixed/UTC+01:00", "zone.tab", "iso3166.tab"})
    EXPECT_THROW(DateTime::check_zone(zone), std::invalid_argument) << zone;
}

// The C library reads the same zone files on its own: every local field and offset must agree
// with it, across the centuries and past the last transition written in the files (where the
// rule at their end decides), in zones with half-hour, negative and recently changed rules.
TEST(DateTime, AgreesWithTheCLibraryInEveryZone) {
  const char* const zones[] = {
      "Europe/Berlin",     "America/New_York",    "America/Mexico_City", "Asia/Almaty",       "America/Nuuk",
      "Europe/Dublin",     "Australia/Lord_Howe", "Pacific/Chatham",     "Africa/Casablanca", "Asia/Kolkata",
      "America/Sao_Paulo", "Asia/Tehran",         "Antarctica/Troll",    "Etc/GMT-14",        "UTC"};
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  for (const char* zone : zones) {
    ::setenv("TZ", (std::string(":") + zone).c_str(), 1);
    ::tzset();
    // Every 7 days and 13 hours from 1901 to 2099.
    for (std::time_t t = -2145916800; t < 4102444800; t += 7 * 86400 + 13 * 3600) {
      std::tm tm{};
      ASSERT_TRUE(::localtime_r(&t, &tm));
      const DateTime::Fields f = DateTime::from_epoch(static_cast<double>(t), zone).fields();
      ASSERT_EQ(f.offset, tm.tm_gmtoff) << zone << " " << t;
      ASSERT_EQ(f.year, tm.tm_year + 1900) << zone << " " << t;
      ASSERT_EQ(f.month, tm.tm_mon + 1) << zone << " " << t;
      ASSERT_EQ(f.day, tm.tm_mday) << zone << " " << t;
      ASSERT_EQ(f.hour, tm.tm_hour) << zone << " " << t;
      ASSERT_EQ(f.minute, tm.tm_min) << zone << " " << t;
      ASSERT_EQ(f.second, tm.tm_sec) << zone << " " << t;
    }
  }
  if (saved) ::setenv("TZ", before.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// ICU's own zones (older data than the system's, but the same rules for these years) are the
// oracle for what the names and offsets of a moment are: daylight time must be told from
// standard time as ICU tells them, also where the zone files write winter as daylight time with
// a negative saving (Ireland), where the saving is not an hour (Lord Howe, Troll) and where a
// zone later gave daylight time up (Brazil: its generic name in 2000 is "Brasilia Time").
TEST(DateTime, NamesAndOffsetsAsIcusOwnZones) {
  const char* const zones[] = {"Europe/Dublin",       "Europe/London",    "Europe/Berlin",      "America/Sao_Paulo",
                               "Australia/Lord_Howe", "America/New_York", "Antarctica/Troll",   "Asia/Kolkata",
                               "Pacific/Chatham",     "Africa/Nairobi",   "Australia/Adelaide", "UTC"};
  const char* const pattern = "y-MM-dd HH:mm z (zzzz) v (vvvv) ZZZZ";
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat icu_format(icu::UnicodeString(pattern), icu::Locale("en"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<double> instants = {1721044800, 1704110400, 951825600, 1509195600, 1509199200};
  // Every 29 days and 7 hours from 2000 to 2021, where both zone databases agree.
  for (double t = 946684800; t < 1640995200; t += 29 * 86400 + 7 * 3600) instants.push_back(t);
  for (const char* zone : zones) {
    icu_format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(zone)));
    for (double t : instants) {
      icu::UnicodeString out;
      icu::FieldPosition pos;
      icu_format.format(t * 1000, out, pos);
      std::string expected;
      out.toUTF8String(expected);
      ASSERT_EQ(DateTime::from_epoch(t, zone).format_cldr(pattern), expected) << zone << " " << t;
    }
  }
}

// Local times around the changes of 2025 in Berlin: the skipped hour is refused, the repeated
// one is its earlier moment, and the current rules hold where the files give only the rule.
TEST(DateTime, LocalTimesAtTheChanges) {
  struct Case {
    int year, month, day, hour, minute;
    double epoch;  // 0: refused
  } const cases[] = {
      {2025, 3, 30, 1, 59, 1743296340},   // CET
      {2025, 3, 30, 2, 30, 0},            // skipped
      {2025, 3, 30, 3, 0, 1743296400},    // CEST
      {2025, 10, 26, 2, 30, 1761438600},  // repeated: the CEST one
      {2025, 10, 26, 3, 0, 1761444000},   // CET
      {2099, 7, 1, 12, 0, 4086583200},    // CEST by the rule
  };
  for (const Case& c : cases) {
    const Quorix::Value fields{{"year", c.year}, {"month", c.month},   {"day", c.day},
                               {"hour", c.hour}, {"minute", c.minute}, {"time_zone", "Europe/Berlin"}};
    if (c.epoch == 0) {
      EXPECT_THROW(DateTime::from_fields(fields), std::invalid_argument) << c.hour;
    } else {
      EXPECT_EQ(DateTime::from_fields(fields).epoch(), c.epoch) << c.year << "-" << c.month << "-" << c.day;
    }
  }
}

}  // namespace
