// Log time stamps with the server's UTC offset: the format, offsets east and west of UTC with
// half hours, the same-second cache and the offset's parse into seconds.
#include "Quorix/Time/Local.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

namespace {

namespace TL = Quorix::Time::Local;

class TimeLocal : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("TZ");
    TL::_clear_caches();
  }
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    TL::_clear_caches();
  }
};

struct OffsetCase {
  const char* tz;
  std::int64_t time;
  const char* text;
  int seconds;  // at the time of the test run, for zones without daylight saving
};

TEST_F(TimeLocal, OffsetsEastAndWestWithHalfHours) {
  const OffsetCase cases[] = {
      {"XXX5:30", 1700000000, "-0530", -19800},  // five and a half hours west
      {"XXX0:30", 1700000000, "-0030", -1800},   // negative with zero hours
      {"Asia/Kolkata", 1700000000, "+0530", 19800},
      {"UTC", 1700000000, "+0000", 0},
      {"Pacific/Kiritimati", 1700000000, "+1400", 50400},  // the day after UTC's
      {"Pacific/Pago_Pago", 1700000000, "-1100", -39600},  // the day before
  };
  for (const auto& c : cases) {
    zone(c.tz);
    EXPECT_EQ(TL::get_server_offset_as_offset_string(c.time), c.text) << c.tz;
    EXPECT_EQ(TL::get_server_offset_as_offset_string(), c.text) << c.tz;
    EXPECT_EQ(TL::get_server_offset_in_seconds(), c.seconds) << c.tz;
  }
}

TEST_F(TimeLocal, OffsetFollowsDaylightSavingAtTheGivenTime) {
  zone("Europe/Berlin");
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1704067200), "+0100");  // January
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1719792000), "+0200");  // July
  zone("America/New_York");
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1719792000), "-0400");
  // New Year's Eve in New York is New Year's Day in UTC: the day offset is -1.
  EXPECT_EQ(TL::get_server_offset_as_offset_string(1735707599), "-0500");
}

TEST_F(TimeLocal, TimestampFormatDelimiterAndCache) {
  zone("America/New_York");
  EXPECT_EQ(TL::localtime2timestamp(1719792000), "2024-06-30 20:00:00 -0400");
  EXPECT_EQ(TL::localtime2timestamp(1719792000, "T"), "2024-06-30T20:00:00 -0400");
  // A false delimiter is the default one, like an empty one.
  EXPECT_EQ(TL::localtime2timestamp(1719792000, "0"), "2024-06-30 20:00:00 -0400");
  EXPECT_EQ(TL::localtime2timestamp(1719792000, "00"), "2024-06-300020:00:00 -0400");
  EXPECT_EQ(TL::localtime2timestamp(1709208000), "2024-02-29 07:00:00 -0500");
  // The same time and delimiter give the cached text, even after the zone changed.
  ::setenv("TZ", "UTC", 1);
  EXPECT_EQ(TL::localtime2timestamp(1709208000), "2024-02-29 07:00:00 -0500");
  EXPECT_EQ(TL::localtime2timestamp(1709208000, "_"), "2024-02-29_12:00:00 +0000");
  // No time is now.
  EXPECT_TRUE(std::regex_match(TL::localtime2timestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000)")));
}

TEST_F(TimeLocal, ServerOffsetIsComputedOnceUntilCleared) {
  zone("Asia/Tokyo");
  EXPECT_EQ(TL::get_server_offset_in_seconds(), 32400);
  ::setenv("TZ", "UTC", 1);
  EXPECT_EQ(TL::get_server_offset_in_seconds(), 32400);
  TL::_clear_caches();
  EXPECT_EQ(TL::get_server_offset_in_seconds(), 0);
}

}  // namespace
