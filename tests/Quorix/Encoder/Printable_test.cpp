#include "Quorix/Encoder/Printable.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Quorix::Encoder::Printable;

TEST(Printable, ControlCharactersAndTheBackslashBecomeEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"line\nfeed\r", "line\\x0Afeed\\x0D"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"del\x7f", "del\\x7F"},
      {"already \\x0A", "already \\x5Cx0A"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
      // U+0080-U+009F are controls too: NEL ends a line, CSI is ESC [.
      {"x\xc2\x9b"
       "2J\xc2\x85[2030-01-01] info FORGED",
       "x\\xC2\\x9B2J\\xC2\\x85[2030-01-01] info FORGED"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xC2\\x80\\xC2\\x9F\xc2\xa0"},
      // The line and paragraph separators; their neighbour U+2027 and a four-byte character stay.
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xe2\x80\xa7\xf0\x9f\x98\x80",
       "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c\xe2\x80\xa7\xf0\x9f\x98\x80"},
      // Bytes that are not UTF-8: a raw CSI, a cut sequence, an overlong form, a surrogate.
      {"\x9b"
       "2J",
       "\\x9B2J"},
      {"cut \xe2\x80", "cut \\xE2\\x80"},
      {"\xc0\xaf\xed\xa0\x80\xff", "\\xC0\\xAF\\xED\\xA0\\x80\\xFF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_controls(in), out) << in;
  EXPECT_EQ(escape_nonprintable("gr\xc3\xbc\n"), "gr\\xC3\\xBC\\x0A");
  EXPECT_EQ(escape_terminal_controls("a\tb\\c\x1b[0m\r"), "a\tb\\c\\x1B[0m\\x0D") << "tab and backslash stay";
  EXPECT_EQ(escape_terminal_controls("\xc2\x85\x9b\xe2\x80\xa8\xc3\xbc"), "\\xC2\\x85\\x9B\\xE2\\x80\\xA8\xc3\xbc");
}

}  // namespace
