#include "Quorix/Carp.hpp"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Carp, SanitizeMasksQuotedStringsOnLinesThatNameSecrets) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"login with password='hunter2' failed", "login with password='[MASKED-SECRET]' failed\n"},
      {"api_token: \"abc\\\"def\" and 'x'", "api_token: \"[MASKED-SECRET]\" and '[MASKED-SECRET]'\n"},
      {"X-Auth-Token \"t\"", "X-Auth-Token \"[MASKED-SECRET]\"\n"},
      {"\tQuorix::Security::Authn::APITokens::create('root', 'secretvalue')",
       "\tQuorix::Security::Authn::APITokens::create('[MASKED-SECRET]', '[MASKED-SECRET]')\n"},
      // No secret named, or nothing quoted: unchanged.
      {"opened 'file.json'", "opened 'file.json'\n"},
      {"the password is wrong", "the password is wrong\n"},
      {"keyboard 'layout'", "keyboard 'layout'\n"},
      {"token 'unterminated", "token 'unterminated\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quorix::Carp::sanitize_longmess(c.in), c.out) << c.in;
  EXPECT_EQ(Quorix::Carp::sanitize_longmess("a\nsecret 'b'\nc"), "a\nsecret '[MASKED-SECRET]'\nc\n");
}

[[gnu::noinline]] void traced_caller(std::string& out) { out = Quorix::Carp::safe_longmess("where am I"); }

TEST(Carp, LongmessStartsAtTheCaller) {
  std::string trace;
  traced_caller(trace);
  EXPECT_EQ(trace.rfind("where am I\n\t", 0), 0u) << trace;
  EXPECT_NE(trace.find("traced_caller"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Quorix::Carp::"), std::string::npos) << trace;
  EXPECT_EQ(trace.back(), '\n');
}

// The offset comes from the system, so it is right across day, month and year boundaries.
TEST(Carp, TimestampOffsetAcrossBoundaries) {
  struct Case {
    const char* tz;
    std::time_t t;
    const char* stamp;
  } cases[] = {
      {"Europe/Berlin", 1798759800, "2027-01-01 00:30:00 +0100"},      // 2026-12-31 23:30 UTC
      {"America/New_York", 1798763400, "2026-12-31 19:30:00 -0500"},   // 2027-01-01 00:30 UTC
      {"Asia/Kolkata", 1798742700, "2027-01-01 00:15:00 +0530"},       // 2026-12-31 18:45 UTC
      {"America/St_Johns", 1798779600, "2027-01-01 01:30:00 -0330"},   // 2027-01-01 05:00 UTC
      {"Pacific/Kiritimati", 1798711200, "2027-01-01 00:00:00 +1400"}, // 2026-12-31 10:00 UTC
      {"Europe/Berlin", 1782864000, "2026-07-01 02:00:00 +0200"},      // month boundary, summer time
      {"UTC", 0, "1970-01-01 00:00:00 +0000"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(Quorix::Carp::timestamp(c.t), c.stamp) << c.tz;
  }
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
