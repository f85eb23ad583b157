#include "Brelmont/CGI/WPDashboard/Accept.hpp"

#include <gtest/gtest.h>

namespace {

using Brelmont::CGI::WPDashboard::Accept::find_jwt;
using Brelmont::CGI::WPDashboard::Accept::percent_decode;

struct FindCase {
  const char* query;
  const char* token;  // nullptr: no usable parameter
};

TEST(AcceptFindJwt, FindsTheFirstNonEmptyParameterAtTheStartOrAfterAnAmpersand) {
  const FindCase cases[] = {
      {"jwt=abc", "abc"},
      {"jwt=&jwt=second", "second"},
      {"a=1&jwt=mid&b=2", "mid"},
      {"&jwt=lead", "lead"},
      {"jwt=a=b", "a=b"},
      {"jwt=x\ny&z", "x\ny"},
      {"jwt=first&jwt=second", "first"},
      {"xjwt=abc", nullptr},
      {"a=1&myjwt=abc", nullptr},
      {"JWT=abc", nullptr},
      {"a=1;jwt=abc", nullptr},
      {"jwt=", nullptr},
      {"jwt=&", nullptr},
      {"jwt", nullptr},
      {"", nullptr},
      {"a=1&jwt=&b=jwt=x", nullptr},
  };
  for (const auto& c : cases) {
    auto found = find_jwt(c.query);
    if (c.token) {
      ASSERT_TRUE(found.has_value()) << c.query;
      EXPECT_EQ(*found, c.token) << c.query;
    } else {
      EXPECT_FALSE(found.has_value()) << c.query << " gave " << *found;
    }
  }
}

TEST(AcceptPercentDecode, DecodesEachEscapeOnceAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%2Eb%2ec", "a.b.c"},
      {"a+b", "a+b"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // the replacement is not scanned again
      {"%C3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
      {"%", "%"},
      {"end%4", "end%4"},
      {"%ff%FF", "\xff\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
