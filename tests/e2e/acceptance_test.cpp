// Whole handshakes: a valid token that answers the pending challenge, and every way the
// acceptance can still fail after it.
#include <openssl/evp.h>

#include <ctime>
#include <regex>
#include <set>

#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;
using namespace quorix_e2e::link_files;

// EVP_Digest hashes the whole buffer in one call and sets n to the number of bytes written, 64 for
// SHA-512, so the result has 128 characters. Each byte gives its high half first: 0xa7 becomes
// "a7". The digits must be lower case because the result is compared as plain text with the token
// store.
std::string sha512_hex(const std::string& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), md, &n, EVP_sha512(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

class AcceptanceE2E : public AcceptanceHarness {
 protected:
  // The base set-up runs first, then one challenge is left pending, so a test can send its first
  // request at once. A test that needs a second matching challenge has to store it itself.
  void SetUp() override {
    AcceptanceHarness::SetUp();
    store_challenge("c-accept");
  }
};

TEST_F(AcceptanceE2E, AValidTokenLinksTheServer) {
  // Taken before the request, so connected_at can be equal to it when both fall in the same
  // second, but not smaller.
  std::time_t before = std::time(nullptr);
  Answer a = browse("jwt=" + sign(good_claims("c-accept")));
  EXPECT_EQ(a.status, 302) << a.raw << standard_log();
  EXPECT_EQ(a.headers["location"], std::string(SECURITY_TOKEN) + "/brelmont/wp_dashboard.html");
  EXPECT_TRUE(a.body.empty());

  json state = json::parse(slurp(LINK_STATE));
  EXPECT_EQ(state["token_name"], TOKEN_NAME);
  EXPECT_EQ(state["server_guid"], "server-guid-1234");
  EXPECT_EQ(state["account"], "admin@example.org");
  EXPECT_GE(state["connected_at"].get<std::time_t>(), before);
  // The exact size makes an added field fail here, even when the four known ones are right.
  EXPECT_EQ(state.size(), 4u);
  EXPECT_FALSE(fs::exists(CHALLENGE_FILE)) << "the challenge is used once";

  json got = received();
  // Stops the test when there is no single call-back, since the lines below read the first one.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["url"], "/callback/connect?challenge=dashboard-challenge-5678");
  json body = json::parse(got[0]["body"].get<std::string>());
  std::string key = body["api_key"];
  // The key is "root:" followed by the secret. rfind with position 0 tests for a prefix, and the
  // assertion must hold before substr(5) cuts those five characters off.
  ASSERT_EQ(key.rfind("root:", 0), 0u) << key;
  EXPECT_EQ(body["token_name"], TOKEN_NAME);
  EXPECT_EQ(body["scope"], json::array({"all"}));
  auto store = tokens();
  ASSERT_EQ(store.count(TOKEN_NAME), 1u);
  // The store keeps a digest and not the secret, so the part after "root:" is hashed here before
  // comparing.
  EXPECT_EQ(store[TOKEN_NAME], sha512_hex(key.substr(5))) << "the delivered key is the stored token";
  EXPECT_EQ(standard_log().find(key.substr(5)), std::string::npos) << "the secret is never logged";

  // Linked now: the next request is redirected without looking at its token.
  Answer again = browse("jwt=anything");
  // "anything" is no token at all, so a 302 shows that the stored link is looked at first. The key
  // set count stays at the one fetch made for the first request.
  EXPECT_EQ(again.status, 302);
  EXPECT_EQ(stats()["jwks"], 1);
}

// The key travels in the call-back, so the token already exists when the dashboard answers. Each
// row makes that answer fail in another way, and the acceptance then has to take the token back
// and write no link state.
TEST_F(AcceptanceE2E, AFailedCallBackRevokesTheTokenAndLeavesNoLink) {
  struct Case {
    json mode;
    const char* logged;
  };
  auto custom = [](int status, const std::string& body) {
    return json{{"callback", "custom"}, {"status", status}, {"body", body}};
  };
  const Case cases[] = {
      {{{"callback", "errors"}}, "The server is already linked to another account. Try again later."},
      {{{"callback", "500"}}, "failed with the HTTP status 500"},
      {{{"callback", "302"}}, "with a redirect (302 Found)"},
      {{{"callback", "drop"}}, "The connection acceptance failed: "},
      {custom(400, R"({"message":"bad key"})"), "bad key"},
      // The dashboard echoes the key it got: the checks below that the secret is never logged
      // have something to find.
      {{{"callback", "echo"}}, "is not accepted"},
      {{{"callback", "echo"}, {"echoStatus", 200}}, "refused the API token"},
  };
  for (const auto& c : cases) {
    // Each round uses up its challenge, so a new one is stored every time. Without it the second
    // round would be refused at the challenge step and never reach the call-back.
    store_challenge("c-accept");
    set_mode(c.mode);
    Answer a = browse("jwt=" + sign(good_claims("c-accept")));
    EXPECT_TRUE(refused(a)) << c.mode.dump() << a.raw;
    // A link state left behind would also spoil the following rounds: a linked server redirects
    // instead of refusing.
    EXPECT_FALSE(fs::exists(LINK_STATE)) << c.mode.dump();
    EXPECT_EQ(tokens().count(TOKEN_NAME), 0u) << c.mode.dump() << ": the token must be revoked";
    EXPECT_FALSE(fs::exists(CHALLENGE_FILE)) << "a matched challenge is gone even when the acceptance fails";
    std::string log = standard_log();
    EXPECT_NE(log.find("wp_dashboard accept.cgi: The connection acceptance failed: "), std::string::npos) << log;
    // The row for a dropped connection looks for no more than the general prefix, as the wording
    // of a transport error is left open.
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.mode.dump() << "\n" << log;
  }
  for (const auto& r : received()) {
    // The secret is searched for without its "root:" prefix, so a log line that holds the bare
    // secret is found too.
    std::string key = json::parse(r["body"].get<std::string>())["api_key"];
    EXPECT_EQ(standard_log().find(key.substr(5)), std::string::npos) << "the secret is never logged";
  }
  // The challenge was used: the same request now fails at the challenge step.
  set_mode({{"callback", "ok"}});
  // The dashboard would accept again and the claims are the same, which leaves the used challenge
  // as the reason for the refusal.
  Answer a = browse("jwt=" + sign(good_claims("c-accept")));
  EXPECT_TRUE(refused(a));
  EXPECT_NE(standard_log().find("Challenge validation failed: No connection challenge is pending"), std::string::npos);
}

TEST_F(AcceptanceE2E, TheScopeDecidesTheRightsAndABadScopeCreatesNothing) {
  json one = good_claims("c-accept");
  one["scope"] = "all";
  Answer a = browse("jwt=" + sign(one));
  EXPECT_EQ(a.status, 302) << a.raw << standard_log();
  json body = json::parse(received().at(0)["body"].get<std::string>());
  EXPECT_EQ(body["scope"], json::array({"all"})) << "one text becomes a one-element list";
  // While the link state exists, requests are redirected before their claims are read, so the bad
  // scopes below would never be looked at. The reset after it clears the call-back count that the
  // last check expects to be 0.
  fs::remove(LINK_STATE);
  control("/reset", json::object());

  // Revoke the token so that the next acceptances start clean.
  for (json scope : {json::object(), json::array(), json(nullptr), json::array({"all", ""}), json::array({1})}) {
    json claims = good_claims("c-accept");
    // The null entry stands for a claim that is missing altogether; the other four are sent as
    // they are.
    if (scope.is_null()) claims.erase("scope");
    else claims["scope"] = scope;
    store_challenge("c-accept");
    // Comparing with a copy taken just before the request makes the check independent of tokens
    // that are already in the store.
    auto before = tokens();
    Answer r = browse("jwt=" + sign(claims));
    EXPECT_TRUE(refused(r)) << scope.dump() << r.raw;
    EXPECT_EQ(tokens(), before) << scope.dump() << ": no token may be created";
    EXPECT_NE(standard_log().find("non-empty list of non-empty access-right names"), std::string::npos);
  }
  EXPECT_EQ(stats()["callbacks"], 0) << "no call-back before a token exists";
}

TEST_F(AcceptanceE2E, TwentySimultaneousRequestsLinkOnce) {
  // One token is signed before the forks, so all twenty requests carry the same challenge and
  // compete for it.
  std::string token = sign(good_claims("c-accept"));
  set_mode({{"delayMs", 50}});
  std::vector<pid_t> children;
  std::vector<fs::path> outputs;
  for (int i = 0; i < 20; ++i) {
    fs::path out = work / ("answer-" + std::to_string(i));
    outputs.push_back(out);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Each child writes to its own file, so the answers cannot mix.
      dup2(fd, 1);
      std::string url = std::string(ACCEPT_URL) + "?jwt=" + token;
      std::string cred = "root:" + password("root");
      execlp("curl", "curl", "-s", "-i", "--max-time", "60", "-u", cred.c_str(), url.c_str(), (char*)nullptr);
      // Reached only when curl could not be started. _exit leaves without running the test
      // program's own exit handlers a second time in the child.
      _exit(127);
    }
    children.push_back(pid);
  }
  // The files are complete only once their curl has ended, so all children are awaited before any
  // answer is read.
  for (pid_t p : children) waitpid(p, nullptr, 0);
  int redirects = 0, pages = 0;
  for (const auto& out : outputs) {
    Answer a = parse_answer(slurp(out));
    if (a.status == 302) ++redirects;
    else if (refused(a)) ++pages;
    else ADD_FAILURE() << "unexpected answer: " << a.raw;
  }
  // How many requests arrive after the link is made depends on timing: 1 redirect with 19 error
  // pages passes, and so does 5 with 15. Just the sum and the minimum of one redirect are fixed.
  EXPECT_EQ(redirects + pages, 20);
  EXPECT_GE(redirects, 1);
  json state = json::parse(slurp(LINK_STATE));  // whole and valid
  EXPECT_EQ(state["token_name"], TOKEN_NAME);
  EXPECT_EQ(tokens().count(TOKEN_NAME), 1u);
  EXPECT_EQ(stats()["callbacks"], 1) << "exactly one token was handed over";
  EXPECT_TRUE(json::parse(slurp(TOKEN_STORE)).is_object()) << "the token store is whole";
}

}  // namespace
