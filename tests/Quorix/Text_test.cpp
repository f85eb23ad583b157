// Quorix::Text: the shared character classes, hex digits and small text jobs.
#include "Quorix/Text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

namespace Text = Quorix::Text;

// Every byte, the high ones as the negative chars they are on this platform: the classes agree
// with the C library's in the C locale for ASCII and hold no byte of 0x80 or above.
TEST(Text, CharacterClassesAreAsciiOnly) {
  // The counter is an int because 256 does not fit in a char, and because the C library functions
  // need 0 to 255; a negative char passed to them would be undefined.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool ascii = b < 0x80;
    SCOPED_TRACE(b);
    EXPECT_EQ(Text::is_digit(c), ascii && std::isdigit(b) != 0);
    EXPECT_EQ(Text::is_upper(c), ascii && std::isupper(b) != 0);
    EXPECT_EQ(Text::is_lower(c), ascii && std::islower(b) != 0);
    EXPECT_EQ(Text::is_alpha(c), ascii && std::isalpha(b) != 0);
    EXPECT_EQ(Text::is_alnum(c), ascii && std::isalnum(b) != 0);
    EXPECT_EQ(Text::is_word(c), ascii && (std::isalnum(b) != 0 || b == '_'));
    EXPECT_EQ(Text::is_space(c), ascii && std::isspace(b) != 0);
    EXPECT_EQ(Text::is_xdigit(c), ascii && std::isxdigit(b) != 0);
    EXPECT_EQ(Text::to_lower(c), ascii ? static_cast<char>(std::tolower(b)) : c);
    EXPECT_EQ(Text::to_upper(c), ascii ? static_cast<char>(std::toupper(b)) : c);
  }
  EXPECT_EQ(Text::to_lower(std::string("MiXeD-\xC3\x89.Net")), "mixed-\xC3\x89.net") << "bytes above ASCII stay";
}

TEST(Text, HexDigitsBothWays) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // strtol gives 0 for a character that is no hex digit, the same as for '0', so the class is
    // checked first and -1 stands for "no digit". For 'F' the result is 15.
    const int expected =
        std::isxdigit(b) && b < 0x80 ? static_cast<int>(std::strtol(std::string(1, c).c_str(), nullptr, 16)) : -1;
    EXPECT_EQ(Text::hex_value(c), expected) << b;
  }
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(Text::hex_value(Text::HEX_LOWER[v]), v);
    EXPECT_EQ(Text::hex_value(Text::HEX_UPPER[v]), v);
  }
  // The length is given because the first byte is zero and would otherwise end the string at once.
  // Each byte becomes two digits, so 0x0f keeps its leading zero.
  EXPECT_EQ(Text::hex_encode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
  EXPECT_EQ(Text::hex_encode("\xab", Text::HEX_UPPER), "AB");
  EXPECT_EQ(Text::hex_encode(""), "");
}

TEST(Text, LinesTruthAndEnvironment) {
  struct {
    std::string in, out;
  } lines[] = {{"a\n", "a"}, {"a\n\n", "a\n"}, {"a", "a"}, {"", ""}, {"\n", ""}, {"a\r\n", "a\r"}};
  // At most one line feed goes: "a\n\n" keeps its first one, and a carriage return before the line
  // feed stays.
  for (const auto& l : lines) EXPECT_EQ(Text::strip_line_feed(l.in), l.out) << l.in;

  // Truth goes by the exact text, not by a number's value: "0.0" and "00" are true although both
  // are zero.
  for (const char* t : {"1", "00", " ", "0.0", "false"}) EXPECT_TRUE(Text::is_text_true(t)) << t;
  for (const char* f : {"", "0"}) EXPECT_FALSE(Text::is_text_true(f)) << f;

  ::setenv("QUORIX_TEXT_TEST", "v a", 1);
  EXPECT_EQ(Text::env("QUORIX_TEXT_TEST"), "v a");
  ::setenv("QUORIX_TEXT_TEST", "", 1);
  // A variable set to nothing and one not set both read as an empty string, so the result cannot
  // tell them apart.
  EXPECT_EQ(Text::env("QUORIX_TEXT_TEST"), "");
  ::unsetenv("QUORIX_TEXT_TEST");
  EXPECT_EQ(Text::env("QUORIX_TEXT_TEST"), "");

  EXPECT_TRUE(Text::path_exists("/"));
  EXPECT_FALSE(Text::path_exists("/nonexistent/quorix"));
  EXPECT_EQ(Text::errno_text(ENOENT), "No such file or directory");
}

}  // namespace
