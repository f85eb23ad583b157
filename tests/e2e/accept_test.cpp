// Whole requests: curl as the browser, lighttpd running the installed accept.cgi, the simulated
// dashboard service in node.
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
