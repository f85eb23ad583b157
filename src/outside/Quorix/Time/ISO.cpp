/*
 * Reads an ISO 8601 text from left to right and turns its fields into epoch seconds. iso2unix
 * drives a Reader, whose position only moves forward, checks the ranges once the text is read,
 * then adds up days, time of day and zone offset. A malformed text ends in Reader::fail, which
 * throws.
 */
#include "Quorix/Time/ISO.hpp"

#include <stdexcept>
#include <string>

namespace Quorix::Time::ISO {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so that the leap day comes last. For 2024-02-29: y 2023, era 5, yoe
  // 23, doy 365, doe 8765, and 5 * 146097 + 8765 - 719468 = 19782 days.
  y -= m <= 2;
  // Rounds down below zero too: January of year 0 has y -1 and belongs to era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Reader {
  std::string_view s;
  std::size_t i = 0;
  [[noreturn]] void fail() const { throw std::invalid_argument("“" + std::string(s) + "” is not an ISO 8601 date."); }
  int digits(std::size_t n) {
    if (i + n > s.size()) fail();
    int v = 0;
    for (std::size_t k = 0; k < n; ++k, ++i) {
      if (s[i] < '0' || s[i] > '9') fail();
      v = v * 10 + (s[i] - '0');
    }
    return v;
  }
  bool take(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
};

}  // namespace

std::int64_t iso2unix(std::string_view iso) {
  Reader r{iso};
  const int year = r.digits(4);
  if (!r.take('-')) r.fail();
  const int month = r.digits(2);
  if (!r.take('-')) r.fail();
  const int day = r.digits(2);
  int hour = 0, minute = 0, second = 0;
  std::int64_t offset = 0;
  if (r.take('T') || r.take(' ')) {
    hour = r.digits(2);
    if (!r.take(':')) r.fail();
    minute = r.digits(2);
    if (r.take(':')) {
      second = r.digits(2);
      if (r.take('.') || r.take(','))
        while (r.i < iso.size() && iso[r.i] >= '0' && iso[r.i] <= '9') ++r.i;
    }
    if (r.take('Z')) {
    } else if (r.i < iso.size() && (iso[r.i] == '+' || iso[r.i] == '-')) {
      const int sign = iso[r.i++] == '-' ? -1 : 1;
      const int oh = r.digits(2);
      int om = 0;
      if (r.take(':') || (r.i < iso.size() && iso[r.i] >= '0' && iso[r.i] <= '9')) om = r.digits(2);
      // "+02:00" gives 7200, which is subtracted at the end because that zone is ahead of UTC.
      offset = sign * (oh * 3600 + om * 60);
    }
  }
  // Leftover text fails too; second 60 admits a leap second, which counts as the next minute's
  // first.
  if (r.i != iso.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    r.fail();
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second - offset;
}

}  // namespace Quorix::Time::ISO
