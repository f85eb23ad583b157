// Month arithmetic and local-calendar operations: month lengths and leap years, month ends,
// the last second of a period, and adding intervals and finding starts across daylight-saving
// changes in Europe/Berlin and America/New_York, 29 February and the ends of months.
#include "Quorix/DateUtils.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Quorix;

// TZ for one test, and back afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("TZ"); }
  static void zone(const char* tz) { ::setenv("TZ", tz, 1); }
};

TEST(MonthLastDay, LeapYearsAndBadMonths) {
  struct Case {
    int month, year, days;
  } cases[] = {{2, 2000, 29}, {2, 1900, 28}, {2, 2024, 29},  {2, 2023, 28}, {2, 2100, 28},
               {1, 2023, 31}, {4, 2023, 30}, {12, 2023, 31}, {6, 1, 30}};
  for (const auto& c : cases) EXPECT_EQ(DateUtils::month_last_day(c.month, c.year), c.days) << c.month << "/" << c.year;
  for (int bad : {0, 13, -1}) EXPECT_THROW(DateUtils::month_last_day(bad, 2024), std::runtime_error) << bad;
}

TEST(MonthNum, NamesNumbersAndOthers) {
  EXPECT_EQ(DateUtils::month_num("12"), "12");
  EXPECT_EQ(DateUtils::month_num("007"), "007");
  EXPECT_EQ(DateUtils::month_num("December"), "12");
  EXPECT_EQ(DateUtils::month_num("JAN"), "1");
  EXPECT_EQ(DateUtils::month_num("sept."), "9");
  EXPECT_EQ(DateUtils::month_num("xyz"), std::nullopt);
  EXPECT_EQ(DateUtils::month_num(""), std::nullopt);
  EXPECT_EQ(DateUtils::month_num(Value()), std::nullopt);
}

TEST_F(ZoneTest, MonthEndsCountLocalTimeAcrossADaylightSavingChange) {
  zone("Europe/Berlin");
  // 2024-03-01 00:00 CET; April begins at 00:00 CEST, one hour less than 31 days later.
  const std::int64_t t = 1709247600;
  EXPECT_EQ(DateUtils::time_til_month_end(t), 31 * 86400 - 3600);
  EXPECT_DOUBLE_EQ(DateUtils::days_til_month_end(t), 31 - 1.0 / 24);
  // 2024-02-29 12:00 CET: half a day and a bit to 1 March.
  EXPECT_EQ(DateUtils::time_til_month_end(1709204400), 12 * 3600);
  // 2024-12-31 23:59:59 CET: one second to the next year.
  EXPECT_EQ(DateUtils::time_til_month_end(1735685999), 1);
}

TEST_F(ZoneTest, ThisMonthAndTheLocalDate) {
  zone("America/New_York");
  const std::int64_t jan31_late = 1738382400;  // 2025-02-01 04:00 UTC = 2025-01-31 23:00 EST
  EXPECT_EQ(DateUtils::get_yyymmdd(jan31_late), "20250131");
  EXPECT_EQ(DateUtils::timestamp_is_in_this_month(jan31_late, 1735707600), 1);  // 2025-01-01 00:00 EST
  EXPECT_EQ(DateUtils::timestamp_is_in_this_month(jan31_late, 1738386000), 0);  // 2025-02-01 00:00 EST
  EXPECT_EQ(DateUtils::timestamp_is_in_this_month(jan31_late, 1706763600), 0);  // 2024-02-01, a year before
  EXPECT_EQ(DateUtils::get_yyymmdd().size(), 8u);
}

TEST_F(ZoneTest, LastSecondOfMinuteHourDayMonthYear) {
  zone("Europe/Berlin");
  struct Case {
    std::optional<int> y, m, d, h, mi;
    std::int64_t expected;
  } cases[] = {
      {2024, 2, 29, 13, 5, 1709208359},    // 2024-02-29 13:05:59 CET
      {2024, 2, 29, 13, {}, 1709211599},   // 13:59:59
      {2024, 2, 29, {}, {}, 1709247599},   // 23:59:59
      {2024, 2, {}, {}, {}, 1709247599},   // the last day of a leap February
      {2023, 2, {}, {}, {}, 1677625199},   // 2023-02-28 23:59:59
      {2024, 3, {}, {}, {}, 1711922399},   // 2024-03-31 23:59:59 CEST, after the change
      {2024, 12, {}, {}, {}, 1735685999},  // December: the end of the year
      {2024, {}, {}, {}, {}, 1735685999},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateUtils::get_last_second_of_ymdhm(c.y, c.m, c.d, c.h, c.mi), c.expected)
        << c.y.value_or(0) << "-" << c.m.value_or(0) << "-" << c.d.value_or(0);
  EXPECT_THROW(DateUtils::get_last_second_of_ymdhm(std::nullopt), std::runtime_error);
  EXPECT_THROW(DateUtils::get_last_second_of_ymdhm(2024, std::nullopt, 5), std::runtime_error);
  // A day the month does not have is an error, not the next month.
  EXPECT_THROW(DateUtils::get_last_second_of_ymdhm(2023, 2, 29), std::invalid_argument);
  EXPECT_THROW(DateUtils::get_last_second_of_ymdhm(2024, 4, 31), std::invalid_argument);
}

struct IntervalCase {
  const char* name;
  std::int64_t time;
  std::int64_t count;
  const char* unit;
  const char* zone;
  std::int64_t expected;
};

class AddLocalInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(AddLocalInterval, KeepsLocalTimeOrFallsBackToUtcInAGap) {
  const auto& c = GetParam();
  EXPECT_EQ(DateUtils::add_local_interval(c.time, c.count, c.unit, c.zone), c.expected);
  EXPECT_EQ(std::getenv("TZ"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddLocalInterval,
                         ::testing::Values(
                             // Berlin: 2024-03-30 12:00 CET + 1 day = 2024-03-31 12:00 CEST, 23 hours later.
                             IntervalCase{"BerlinSpringDay", 1711796400, 1, "day", "Europe/Berlin", 1711879200},
                             // 2024-03-30 02:30 CET + 1 day falls into the gap: added in UTC, 03:30 CEST.
                             IntervalCase{"BerlinGap", 1711762200, 1, "day", "Europe/Berlin", 1711848600},
                             // 2024-03-31 01:30 CET + 1 hour = 03:30 CEST.
                             IntervalCase{"BerlinHourAcross", 1711845000, 1, "hour", "Europe/Berlin", 1711848600},
                             // 2024-10-26 12:00 CEST + 1 day = 2024-10-27 12:00 CET, 25 hours later.
                             IntervalCase{"BerlinAutumnDay", 1729936800, 1, "day", "Europe/Berlin", 1730026800},
                             // New York: 2024-11-02 12:00 EDT + 1 day = 2024-11-03 12:00 EST.
                             IntervalCase{"NewYorkAutumnDay", 1730563200, 1, "day", "America/New_York", 1730653200},
                             // 2024-03-09 02:30 EST + 1 day lands on 02:30 of the change: 03:30 EDT.
                             IntervalCase{"NewYorkGap", 1709969400, 1, "day", "America/New_York", 1710055800},
                             // 2024-03-10 00:00 EST + 1 week = 2024-03-17 00:00 EDT.
                             IntervalCase{"NewYorkWeek", 1710046800, 1, "week", "America/New_York", 1710648000},
                             // Samoa skipped 2011-12-30: a week after 28 December 02:00 is 4 January 02:00.
                             IntervalCase{"ApiaSkippedDayWeek", 1325073600, 1, "week", "Pacific/Apia", 1325592000},
                             IntervalCase{"ApiaSkippedDayBack", 1325592000, -1, "week", "Pacific/Apia", 1325073600},
                             // Month ends: 31 January + 1 month is 29 February (leap year), 28 in 2025.
                             IntervalCase{"EndOfJanuaryLeap", 1706698800, 1, "month", "Europe/Berlin", 1709204400},
                             IntervalCase{"EndOfJanuary", 1738321200, 1, "month", "Europe/Berlin", 1740740400},
                             // 29 February + 1 year is 28 February; + 4 years is 29 February again.
                             IntervalCase{"LeapDayPlusYear", 1709204400, 1, "year", "Europe/Berlin", 1740740400},
                             IntervalCase{"LeapDayPlusFourYears", 1709204400, 4, "year", "Europe/Berlin", 1835434800},
                             // 31 March - 1 month = 29 February; 31 May + 1 month = 30 June (CEST).
                             IntervalCase{"EndOfMarchMinusMonth", 1711879200, -1, "month", "Europe/Berlin", 1709204400},
                             IntervalCase{"EndOfMayPlusMonth", 1717149600, 1, "month", "Europe/Berlin", 1719741600},
                             // 2024-01-31 12:00 EST + 2 months = 2024-03-31 12:00 EDT.
                             IntervalCase{"NewYorkMonthsAcrossTheChange", 1706720400, 2, "month", "America/New_York",
                                          1711900800},
                             IntervalCase{"Seconds", 1700000000, 90, "second", "UTC", 1700000090},
                             IntervalCase{"NoZoneIsUtc", 1706698800, 1, "month", "", 1709204400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AddLocalIntervalErrors, UnknownZonesAndUnitsAndOutOfRange) {
  ::setenv("TZ", "America/New_York", 1);
  EXPECT_THROW(DateUtils::add_local_interval(1700000000, 1, "day", "Mars/Olympus"), std::invalid_argument);
  EXPECT_THROW(DateUtils::add_local_interval(1700000000, 1, "day", "../../etc/passwd"), std::invalid_argument);
  EXPECT_THROW(DateUtils::add_local_interval(1700000000, 1, "fortnight", "UTC"), std::invalid_argument);
  EXPECT_THROW(DateUtils::add_local_interval(1700000000, 10000, "year", "UTC"), std::invalid_argument);
  EXPECT_THROW(DateUtils::add_local_interval(1700000000, INT64_MAX, "second", "UTC"), std::invalid_argument);
  EXPECT_THROW(DateUtils::add_local_interval(INT64_MAX, 1, "day", "UTC"), std::invalid_argument);
  // TZ is as it was after every failure.
  EXPECT_STREQ(std::getenv("TZ"), "America/New_York");
  ::unsetenv("TZ");
}

struct StartCase {
  const char* name;
  std::int64_t time;
  const char* unit;
  const char* zone;
  std::int64_t expected;
};

class LocalStartof : public ::testing::TestWithParam<StartCase> {};

TEST_P(LocalStartof, ResetsTheFieldsBelowTheUnit) {
  const auto& c = GetParam();
  EXPECT_EQ(DateUtils::local_startof(c.time, c.unit, c.zone), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalStartof,
    ::testing::Values(
        // 2024-03-31 12:34:56 CEST: the day began at 00:00 CET.
        StartCase{"BerlinChangeDay", 1711881296, "day", "Europe/Berlin", 1711839600},
        StartCase{"BerlinHour", 1711881296, "hour", "Europe/Berlin", 1711879200},
        StartCase{"BerlinMinute", 1711881296, "minute", "Europe/Berlin", 1711881240},
        // April began at 00:00 CEST; the year at 00:00 CET.
        StartCase{"BerlinMonth", 1712404800, "month", "Europe/Berlin", 1711922400},
        StartCase{"BerlinYear", 1712404800, "year", "Europe/Berlin", 1704063600},
        // 2024-11-03 12:00 EST: the day began at 00:00 EDT.
        StartCase{"NewYorkChangeDay", 1730653200, "day", "America/New_York", 1730606400},
        // The repeated hour: the start keeps the offset of the time, both times round.
        StartCase{"BerlinRepeatedMinuteFirst", 1729989030, "minute", "Europe/Berlin", 1729989000},
        StartCase{"BerlinRepeatedMinuteSecond", 1729992630, "minute", "Europe/Berlin", 1729992600},
        StartCase{"BerlinRepeatedHourFirst", 1729987200, "hour", "Europe/Berlin", 1729987200},
        StartCase{"BerlinRepeatedHourSecond", 1729992630, "hour", "Europe/Berlin", 1729990800},
        StartCase{"NewYorkRepeatedMinuteSecond", 1730613630, "minute", "America/New_York", 1730613600},
        StartCase{"NewYorkRepeatedMinuteFirst", 1730610030, "minute", "America/New_York", 1730610000},
        // 29 February and its month.
        StartCase{"LeapDay", 1709208000, "day", "America/New_York", 1709182800},
        StartCase{"LeapMonth", 1709208000, "month", "America/New_York", 1706763600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalStartofErrors, SecondUnknownUnitsAndZones) {
  EXPECT_THROW(DateUtils::local_startof(1700000000, "second", "UTC"), std::runtime_error);
  EXPECT_THROW(DateUtils::local_startof(1700000000, "week", "UTC"), std::runtime_error);
  EXPECT_THROW(DateUtils::local_startof(1700000000, "day", "Nowhere/Land"), std::invalid_argument);
  EXPECT_EQ(std::getenv("TZ"), nullptr);
  // The zone holds only for the call.
  ::setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(DateUtils::local_startof(1700000000, "day", "UTC"), 1699920000);
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
  EXPECT_EQ(DateUtils::local_startof(1700000000, "day", ""), 1699974000);  // Tokyo's midnight
  ::unsetenv("TZ");
}

}  // namespace
