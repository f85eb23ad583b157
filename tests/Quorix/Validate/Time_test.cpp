// Checks of epoch values and ISO dates from outside.
#include "Quorix/Validate/Time.hpp"

#include <gtest/gtest.h>

#include "Quorix/Exception.hpp"

namespace {

using Quorix::Value;
namespace VT = Quorix::Validate::Time;

TEST(EpochOrDie, DigitsUpToTheCalendarsLimit) {
  for (const Value& good : {Value("0"), Value("1700000000"), Value(1700000000), Value("67767976233521999")})
    EXPECT_NO_THROW(VT::epoch_or_die(good)) << good;
  for (const Value& bad : {Value(""),
                           Value("67767976233521999"
                                 "0"),
                           Value("67767976233522000"), Value("-1"), Value("1.5"), Value(1.5), Value("1e9"), Value(" 1"),
                           Value("123456789012345678901234567890"), Value()})
    EXPECT_THROW(VT::epoch_or_die(bad), Quorix::Exception::InvalidParameter) << bad;
}

TEST(IsoOrDie, DatesThatExistWithOptionalTimes) {
  for (const char* good : {"2024-02-29", "2000-02-29", "2023-12-31", "2024-02-29T12:00", "2024-02-29 12:00:59",
                           "2024-02-29T12:00:00Z", "2024-02-29T12:00:00.123+05:30", "2024-02-29T23:59:59-0800"})
    EXPECT_NO_THROW(VT::iso_or_die(good)) << good;
  for (const char* bad : {"", "2024-02-30", "2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10",
                          "2024-1-05", "24-01-05", "2024-01-05T24:00", "2024-01-05T12:60", "2024-01-05X",
                          "2024-01-05T12:00:00+25:00", " 2024-01-05", "2024-01-05\n"})
    EXPECT_THROW(VT::iso_or_die(bad), Quorix::Exception::InvalidParameter) << bad;
  try {
    VT::iso_or_die("2024-02-30");
  } catch (const Quorix::Exception::InvalidParameter& e) {
    EXPECT_NE(std::string(e.what()).find("2024-02-30"), std::string::npos) << e.what();
  }
}

}  // namespace
