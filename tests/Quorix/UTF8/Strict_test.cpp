// Quorix::UTF8::Strict: only well-formed UTF-8 passes, and errno is left alone.
#include "Quorix/UTF8/Strict.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

TEST(UTF8Strict, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3\x28", false},          // broken sequence
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\xFF", false},
  };
  for (auto c : cases) {
    errno = EDOM;
    if (c.valid) {
      EXPECT_EQ(Quorix::UTF8::Strict::decode(c.bytes), c.bytes);
    } else {
      try {
        Quorix::UTF8::Strict::decode(c.bytes);
        ADD_FAILURE() << "accepted malformed input";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("c3"), c.bytes == "\xC3\x28" ? std::string::npos : 1u);
      }
    }
    EXPECT_EQ(errno, EDOM);
  }
}

}  // namespace
