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
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_controls(in), out) << in;
  EXPECT_EQ(escape_nonprintable("gr\xc3\xbc\n"), "gr\\xC3\\xBC\\x0A");
  EXPECT_EQ(escape_terminal_controls("a\tb\\c\x1b[0m\r"), "a\tb\\c\\x1B[0m\\x0D") << "tab and backslash stay";
}

}  // namespace
