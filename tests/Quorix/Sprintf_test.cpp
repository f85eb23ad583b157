// printf-style formatting of phrase and lexicon formats: conversions, flags, argument order,
// and the formats that must never do more than print themselves.
#include "Quorix/Sprintf.hpp"

#include <gtest/gtest.h>

using Quorix::Value;

namespace {

// The arguments are Values, so one row can mix texts, numbers, null and arrays and show how each
// conversion coerces them.
struct Case {
  const char* format;
  std::vector<Value> args;
  std::string expected;
};

// Both suites below feed this one fixture, so accepted and refused formats go through the same
// check.
class Formats : public ::testing::TestWithParam<Case> {};

TEST_P(Formats, AsPrintfWouldWithoutItsDangers) {
  const Case& c = GetParam();
  EXPECT_EQ(Quorix::Sprintf::sprintf(c.format, c.args), c.expected) << c.format;
}

// Texts give their leading number ("42abc" is 42, "abc" is 0), and integers too large stop at
// 9223372036854775807. Widths and precisions count characters, not bytes: "äö" is four bytes in
// UTF-8 but gets three spaces under %5s. A negative width taken from the arguments aligns left, so
// -3 with 2 gives "2" and two spaces. %c turns numbers that are no valid code point, such as
// 0xD800, into U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Formats,
    ::testing::Values(
        Case{"%s|%5s|%-5s|", {"a", "b", "c"}, "a|    b|c    |"}, Case{"100%% of %s", {"x"}, "100% of x"},
        Case{"%d/%i/%u", {"42abc", "  -7", 3.9}, "42/-7/3"}, Case{"%d", {"abc"}, "0"},
        Case{"%05d|%+d|% d|%-4d|", {-42, 5, 5, 7}, "-0042|+5| 5|7   |"}, Case{"%.3d", {7}, "007"},
        Case{"%x %X %o %b %#x %#o %#b", {255, 255, 255, 5, 255, 8, 5}, "ff FF 377 101 0xff 010 0b101"},
        Case{"%x", {-1}, "ffffffffffffffff"}, Case{"%d", {1e30}, "9223372036854775807"},
        Case{"%d", {"18446744073709551615"}, "9223372036854775807"},
        Case{"%.2f|%8.3f|%e|%E", {3.14159, -1.5, 12345.678, 0.5}, "3.14|  -1.500|1.234568e+04|5.000000E-01"},
        Case{"%g|%G|%g|%g", {0.0001, 1e-10, 100000, 1e6}, "0.0001|1E-10|100000|1e+06"},
        Case{"%.0f|%#.0f|%+.1f", {2.5, 2, 1}, "2|2.|+1.0"},
        Case{"%f|%f|%5.1f", {"inf", "-inf", "nan"}, "Inf|-Inf|  NaN"},
        Case{"%.0f|%.1f",
             {1e22, 1e300},
             "10000000000000000000000|"
             "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044786404370"
             "444383288387817694252323536043057564479218478670698284838720092657580373783023379478809005936895323497079"
             "9945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.0"},
        Case{"%c%c",
             {0x263A, 65},
             "\xE2\x98\xBA"
             "A"},
        Case{"%c|%c|%c", {0x110000, 0xD800, -1}, "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
        Case{"%.3s|%5s|%-4s|", {"äöüß", "äö", "ß"}, "äöü|   äö|ß   |"}, Case{"%2$s %1$s", {"a", "b"}, "b a"},
        Case{"%*d|%-*d|%*d|%.*f", {5, 42, 4, 1, -3, 2, 2, 3.14159}, "   42|1   |2  |3.14"},
        Case{"%lld %hd %zu %ld", {1, 2, 3, 4}, "1 2 3 4"},
        Case{"%s|%s|%s", {nullptr, true, Value::array({1, 2})}, "|1|[1,2]"}));

// A refused directive is printed as it stands while the text and directives around it still work,
// so "%s%n" with "a" gives "a%n". A width of 5000 is refused both when written out and when taken
// through "*". An explicit index does not move the running position: in "%3$s|%s" the second
// directive still takes the first argument.
INSTANTIATE_TEST_SUITE_P(
    Refused, Formats,
    ::testing::Values(Case{"%n", {1}, "%n"}, Case{"%s%n", {"a"}, "a%n"}, Case{"%hn%ln", {1, 2}, "%hn%ln"},
                      Case{"%k and %", {}, "%k and %"}, Case{"%5000d", {1}, "%5000d"},
                      Case{"%.99999999999999999999f", {1.0}, "%.99999999999999999999f"}, Case{"%*d", {5000, 1}, "%*d"},
                      Case{"%99999999999$s", {"a"}, "%99999999999$s"}, Case{"%vd", {"1.2.3"}, "%vd"},
                      // A missing argument is the empty text, never whatever lies beyond the list.
                      Case{"[%s][%d][%f][%c]", {}, "[][][][]"}, Case{"%3$s|%s", {"a"}, "|a"}, Case{"%*d", {}, ""}));

// to_number is lenient and reads the longest numeric start after leading spaces; to_integer is
// strict and reports through its result whether the text is a 64-bit integer.
TEST(Numbers, FromTexts) {
  EXPECT_EQ(Quorix::Sprintf::to_number(Value(" 1.5e3 files")), 1500);
  EXPECT_EQ(Quorix::Sprintf::to_number(Value(".5")), 0.5);
  EXPECT_EQ(Quorix::Sprintf::to_number(Value("+3")), 3);
  // An exponent without digits before it is no number, so the result is 0.
  EXPECT_EQ(Quorix::Sprintf::to_number(Value("e5")), 0);
  // Overflow gives infinity here, where %d stops at the largest integer.
  EXPECT_EQ(Quorix::Sprintf::to_number(Value("1e999")), HUGE_VAL);
  long long n = 0;
  // The lowest integer has no positive counterpart in 64 bits, so reading the digits as a positive
  // number and negating afterwards would overflow.
  EXPECT_TRUE(Quorix::Sprintf::to_integer(Value("-9223372036854775808"), &n));
  EXPECT_EQ(n, INT64_MIN);
  // A fraction is refused, not cut off as %u does with 3.9, and a number out of range is refused,
  // not clamped.
  EXPECT_FALSE(Quorix::Sprintf::to_integer(Value("1.5"), &n));
  EXPECT_FALSE(Quorix::Sprintf::to_integer(Value("99999999999999999999"), &n));
}

}  // namespace
