#include "Quorix/JSON/Unicode.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using Quorix::JSON::Unicode::replace_unicode_escapes_with_utf8;

TEST(Unicode, EscapesBecomeUtf8Bytes) {
  struct Case {
    const char* in;
    const char* out;
    std::size_t replaced;
  } cases[] = {
      {R"("caf\u00e9")", "\"caf\xC3\xA9\"", 1},
      {R"("\u00E9")", "\"\xC3\xA9\"", 1},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", 2},
      {R"("\u20ac")", "\"\xE2\x82\xAC\"", 1},
      // Escapes whose bytes would change the document's structure stay for the parser.
      {R"("\u0022\u005c\u001f\u0000")", R"("\u0022\u005c\u001f\u0000")", 0},
      // An escaped backslash is no escape: the six characters \u006e stay.
      {R"("\\u006e")", R"("\\u006e")", 0},
      {R"("\\u0041")", R"("\\u0041")", 0},
      {R"("\\\u0041")", R"("\\A")", 1},
      {R"("\"\u0041")", R"("\"A")", 1},
      // Outside strings nothing is an escape.
      {R"(\u0041)", R"(\u0041)", 0},
      {R"(["a", \u0041])", R"(["a", \u0041])", 0},
      {R"("no escapes")", R"("no escapes")", 0},
      {R"("\u12")", R"("\u12")", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(replace_unicode_escapes_with_utf8(text), c.replaced) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(Unicode, MalformedSurrogatesAreRefusedAndTheTextKept) {
  const char* cases[] = {
      R"("\ud800")",              // lead at the end
      R"("\ud800x")",             // lead not followed by an escape
      R"("\udc00")",              // lone tail
      R"("\ud800\u0041")",        // lead followed by a non-tail escape
      R"("\ud800\ud800\udc00")",  // two leads: the first would be lost
      R"("\ud800\u12")",          // lead followed by a malformed escape
  };
  for (const char* c : cases) {
    std::string text = c;
    EXPECT_THROW(replace_unicode_escapes_with_utf8(text), std::runtime_error) << c;
    EXPECT_EQ(text, c);
  }
}

}  // namespace
