// Whole requests: curl as the browser, lighttpd running the installed accept.cgi, the simulated
// dashboard service in node.
#include <ctime>

#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;

class AcceptE2E : public Harness {};

TEST_F(AcceptE2E, RefusesAnAdministratorWithoutRootEvenWithoutAToken) {
  for (const char* query : {"", "jwt=whatever"}) {
    Answer a = browse(query, "reseller");
    EXPECT_EQ(a.status, 403) << a.raw;
    EXPECT_EQ(a.body, "Access denied\n");
  }
  EXPECT_EQ(stats()["jwks"], 0) << "the refusal must not look at the token";
}

// Queries in which the scanner finds no usable jwt parameter: the missing-token page, no log.
TEST_F(AcceptE2E, AQueryWithoutAUsableTokenShowsTheMissingTokenPage) {
  for (const char* query : {"", "jwt=", "xjwt=abc", "JWT=abc", "a=1&myjwt=abc", "jwt=&x=1"}) {
    Answer a = browse(query);
    EXPECT_EQ(a.status, 200) << query;
    EXPECT_NE(a.body.find("The request has no connection token."), std::string::npos) << query << a.raw;
  }
  EXPECT_EQ(stats()["jwks"], 0);
  EXPECT_EQ(standard_log().find("accept.cgi"), std::string::npos) << standard_log();
}

}  // namespace

namespace {

using namespace quorix_e2e;

class VerificationE2E : public Harness {};

// Tokens that must not get past verification: each gets the generic page and one warning
// naming the reason, and the pending challenge stays.
TEST_F(VerificationE2E, EveryBadTokenGetsTheGenericPageAndALoggedReason) {
  spit("/var/quorix/wp_dashboard/challenge.json",
       json{{"challenge", "c-123"}, {"expires", std::time(nullptr) + 300}}.dump());
  struct Case {
    json options;
    const char* reason;
  };
  const Case cases[] = {
      {{{"key", "other"}}, "signature"},
      {{{"kid", "unknown-key"}}, "no key “unknown-key”"},
      {{{"expIn", -5}}, "expired"},
      {{{"noExp", true}}, "no expiry"},
      {{{"alg", "HS256"}}, "“HS256” is not accepted"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string token = sign(good_claims("c-123"), c.options);
    Answer a = browse("jwt=" + token);
    EXPECT_EQ(a.status, 200) << a.raw;
    EXPECT_NE(a.body.find("The system could not connect to the WordPress dashboard."), std::string::npos) << a.raw;
    std::string log = standard_log();
    EXPECT_NE(log.find("wp_dashboard accept.cgi: JWT validation failed: The connection token failed verification"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << c.options.dump() << "\n" << log;
    // The verifying half runs under the endpoint's name.
    EXPECT_NE(log.find(" [accept] "), std::string::npos) << log;
    EXPECT_EQ(log.find("[accept_verify]"), std::string::npos) << log;
    EXPECT_EQ(stats()["jwks"], ++n) << "the key set is fetched on every request";
  }
  EXPECT_TRUE(fs::exists("/var/quorix/wp_dashboard/challenge.json"));
  EXPECT_EQ(stats()["callbacks"], 0);
}

TEST_F(VerificationE2E, AKeySetThatCannotBeUsedFailsTheRequest) {
  const std::pair<const char*, const char*> cases[] = {
      {"404", "failed with status 404 “Not Found”"},
      {"list", "is not a JSON object"},
      {"garbage", "is not a JSON object"},
      {"redirect-http", "which is not an HTTPS address"},
  };
  std::string token = sign(good_claims("c-123"));
  for (const auto& [mode, reason] : cases) {
    set_mode({{"jwks", mode}});
    Answer a = browse("jwt=" + token);
    EXPECT_NE(a.body.find("The system could not connect to the WordPress dashboard."), std::string::npos) << a.raw;
    EXPECT_NE(standard_log().find(reason), std::string::npos) << mode << "\n" << standard_log();
  }
}

}  // namespace

namespace {

using namespace quorix_e2e;

class ChallengeE2E : public Harness {
 protected:
  static void store_challenge(const std::string& challenge, std::int64_t expires) {
    spit("/var/quorix/wp_dashboard/challenge.json", json{{"challenge", challenge}, {"expires", expires}}.dump());
  }
};

TEST_F(ChallengeE2E, ATokenThatDoesNotAnswerAPendingChallengeIsRefused) {
  const std::int64_t now = std::time(nullptr);
  struct Case {
    bool stored;
    std::int64_t expires;
    const char* answered;
    const char* reason;
  };
  const Case cases[] = {
      {false, 0, "c-1", "No connection challenge is pending"},
      {true, now - 10, "c-1", "has expired"},
      {true, now + 300, "c-other", "does not match"},
  };
  for (const auto& c : cases) {
    fs::remove("/var/quorix/wp_dashboard/challenge.json");
    if (c.stored) store_challenge("c-1", c.expires);
    Answer a = browse("jwt=" + sign(good_claims(c.answered)));
    EXPECT_NE(a.body.find("The system could not connect to the WordPress dashboard."), std::string::npos) << a.raw;
    std::string log = standard_log();
    EXPECT_NE(log.find("wp_dashboard accept.cgi: Challenge validation failed: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    EXPECT_EQ(fs::exists("/var/quorix/wp_dashboard/challenge.json"), c.stored)
        << "a refused answer keeps the challenge";
  }
  EXPECT_EQ(stats()["callbacks"], 0);
}

}  // namespace
