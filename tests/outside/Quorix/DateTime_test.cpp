// The calendar stand-in: zones from the system's database, local fields, arithmetic that
// reports gaps of local time, and the limits of what it represents.
#include "Quorix/DateTime.hpp"

#include <gtest/gtest.h>

#include <cmath>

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
  for (double bad : {DateTime::MAX_EPOCH + 1, DateTime::MIN_EPOCH - 1, double(NAN), double(INFINITY), -double(INFINITY), 1e300})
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
  for (const char* zone : {"", "Mars/Base", "europe/berlin", "../zoneinfo/UTC", "/etc/passwd", "CEST"})
    EXPECT_THROW(DateTime::check_zone(zone), std::invalid_argument) << zone;
}

}  // namespace
