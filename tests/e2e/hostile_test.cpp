// Whole requests against a dashboard service that misbehaves on purpose (slow, huge, silent,
// echoing, closing connections), against hostile tokens and planted state, and against
// processes that are killed half-way: nothing may hang, leak the key, or leave a live token
// without a link.
#include <cstring>
#include <ctime>
#include <functional>

#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;
using namespace quorix_e2e::link_files;

class HostileE2E : public AcceptanceHarness {
 protected:
  void SetUp() override {
    AcceptanceHarness::SetUp();
    store_challenge("c-hostile");
  }
  // A failed acceptance: the generic page, no link, no token, and the log names the reason.
  void expect_failed_cleanly(const Answer& a, const std::string& logged, const std::string& what) {
    EXPECT_TRUE(refused(a)) << what << "\n" << a.raw << standard_log();
    EXPECT_FALSE(fs::exists(LINK_STATE)) << what;
    EXPECT_EQ(tokens().count(TOKEN_NAME), 0u) << what << ": the token must be gone";
    EXPECT_NE(standard_log().find(logged), std::string::npos) << what << "\n" << standard_log();
  }
  // Starts one browser request in the background; its answer lands in the returned file.
  std::pair<pid_t, fs::path> browse_in_background(const std::string& query, const std::string& name) {
    fs::path out = work / name;
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      std::string url = std::string(ACCEPT_URL) + "?" + query;
      std::string cred = "root:" + password("root");
      execlp("curl", "curl", "-s", "-i", "--max-time", "90", "-u", cred.c_str(), url.c_str(), (char*)nullptr);
      _exit(127);
    }
    return {pid, out};
  }
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // One browser request that may take longer than browse() waits.
  Answer slow_browse(const std::string& query) {
    auto [curl, out] = browse_in_background(query, "slow-answer");
    waitpid(curl, nullptr, 0);
    return parse_answer(slurp(out));
  }
  double seconds_of(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// A signal between the token's creation and the saved link ends the acceptance as a failure
// (the token revoked); a SIGKILL, which cannot wait, leaves a token that the next acceptance
// revokes before it makes its own.
TEST_F(HostileE2E, AKilledAcceptanceLeavesNoLiveTokenBehind) {
  set_mode({{"callback", "hold"}});
  for (int sig : {SIGTERM, SIGHUP}) {
    store_challenge("c-hostile");
    auto [curl, out] = browse_in_background("jwt=" + sign(good_claims("c-hostile")), "answer-" + std::to_string(sig));
    ASSERT_TRUE(wait_until([&] { return stats()["held"] == 1; }, std::chrono::seconds(20))) << standard_log();
    auto verifying = cgi_processes("accept_verify");
    ASSERT_EQ(verifying.size(), 1u);
    EXPECT_EQ(tokens().count(TOKEN_NAME), 1u) << "the token exists while the call-back is held";
    double took = seconds_of([&, pid = verifying[0], curl = curl] {
      kill(pid, sig);
      waitpid(curl, nullptr, 0);
    });
    EXPECT_LT(took, 10) << "the held call-back is abandoned at once";
    expect_failed_cleanly(parse_answer(slurp(out)), std::string("interrupted (SIG") + (sig == SIGTERM ? "TERM" : "HUP"),
                          strsignal(sig));
    EXPECT_TRUE(wait_until([&] { return stats()["held"] == 0; }, std::chrono::seconds(5)));
  }

  store_challenge("c-hostile");
  auto [curl, out] = browse_in_background("jwt=" + sign(good_claims("c-hostile")), "answer-kill");
  ASSERT_TRUE(wait_until([&] { return stats()["held"] == 1; }, std::chrono::seconds(20))) << standard_log();
  auto verifying = cgi_processes("accept_verify");
  ASSERT_EQ(verifying.size(), 1u);
  kill(verifying[0], SIGKILL);
  waitpid(curl, nullptr, 0);
  EXPECT_EQ(tokens().count(TOKEN_NAME), 1u) << "SIGKILL leaves its token";
  EXPECT_FALSE(fs::exists(LINK_STATE));
  // It also leaves the temporary name of the lock it held (harmless, never read; see the README).
  for (const auto& e : fs::directory_iterator("/var/quorix/wp_dashboard"))
    if (e.path().filename().string().starts_with("connection.lock.lock-")) fs::remove(e.path());

  set_mode({{"callback", "ok"}});
  store_challenge("c-hostile");
  Answer a = browse("jwt=" + sign(good_claims("c-hostile")));
  EXPECT_EQ(a.status, 302) << a.raw << standard_log();
  EXPECT_NE(standard_log().find("exists without a link state"), std::string::npos) << standard_log();
  EXPECT_EQ(tokens().count(TOKEN_NAME), 1u);
  json got = received();
  std::string key = json::parse(got.back()["body"].get<std::string>())["api_key"];
  EXPECT_EQ(key.rfind("root:", 0), 0u);
}

// The key set that never ends: the fetch gives up after its total deadline although every
// byte comes well within the wait limit.
TEST_F(HostileE2E, ADrippingKeySetEndsAtItsDeadline) {
  set_mode({{"jwks", "drip"}, {"dripMs", 1000}});
  Answer a;
  std::string token = sign(good_claims("c-hostile"));
  double took = seconds_of([&] { a = slow_browse("jwt=" + token); });
  EXPECT_TRUE(refused(a)) << a.raw;
  EXPECT_GE(took, 29);
  EXPECT_LT(took, 40);
  EXPECT_NE(standard_log().find("longer than its limit of 30 seconds"), std::string::npos) << standard_log();
  EXPECT_TRUE(fs::exists(CHALLENGE_FILE)) << "a failed verification keeps the challenge";
}

// The call-back that never ends holds the link lock: it is given up after its own deadline and
// the token revoked.
TEST_F(HostileE2E, ADrippingCallBackEndsAtItsDeadlineAndRevokesTheToken) {
  set_mode({{"callback", "drip"}, {"dripMs", 1000}});
  Answer a;
  std::string token = sign(good_claims("c-hostile"));
  double took = seconds_of([&] { a = slow_browse("jwt=" + token); });
  EXPECT_GE(took, 59);
  EXPECT_LT(took, 75);
  expect_failed_cleanly(a, "longer than its limit of 60 seconds", "drip");
}

TEST_F(HostileE2E, HugeAnswersFailWithoutBeingRead) {
  struct Case {
    json mode;
    bool verification;  // the key set (else the call-back)
  };
  const Case cases[] = {
      {{{"jwks", "huge"}}, true},
      {{{"jwks", "huge"}, {"hugeChunked", true}}, true},
      {{{"callback", "huge"}}, false},
      {{{"callback", "huge"}, {"hugeChunked", true}}, false},
  };
  for (const auto& c : cases) {
    control("/reset", json::object());
    set_mode(c.mode);
    store_challenge("c-hostile");
    Answer a;
    double took = seconds_of([&] { a = browse("jwt=" + sign(good_claims("c-hostile"))); });
    EXPECT_LT(took, 15) << c.mode.dump() << ": 300 MB are not read";
    if (c.verification) EXPECT_TRUE(refused(a)) << c.mode.dump() << a.raw;
    else expect_failed_cleanly(a, "larger than the limit of 1048576 bytes", c.mode.dump());
    EXPECT_NE(standard_log().find("larger than the limit of 1048576 bytes"), std::string::npos) << c.mode.dump();
  }
}

// The dashboard closes the kept-alive connection of the key-set request as the call-back goes
// out on it: the call-back is sent once more on a new connection.
TEST_F(HostileE2E, ACallBackOnAClosedKeptAliveConnectionIsSentAgain) {
  set_mode({{"closeIdle", true}});
  Answer a = browse("jwt=" + sign(good_claims("c-hostile")));
  EXPECT_EQ(a.status, 302) << a.raw << standard_log();
  json got = received();
  ASSERT_EQ(got.size(), 2u) << got.dump();
  EXPECT_TRUE(got[0].value("dropped", false)) << "the first went out on the reused connection";
  EXPECT_EQ(got[0]["body"], got[1]["body"]) << "the same request again";
  EXPECT_EQ(stats()["callbacks"], 1);
}

// An echoing dashboard: the key comes back in the errors, the message and the reason phrase;
// neither the log nor the page may show it.
TEST_F(HostileE2E, AnEchoedKeyNeverReachesTheLogOrThePage) {
  for (int status : {400, 200, 500}) {
    control("/reset", json::object());
    set_mode({{"callback", "echo"}, {"echoStatus", status}});
    store_challenge("c-hostile");
    Answer a = browse("jwt=" + sign(good_claims("c-hostile")));
    std::string key = json::parse(received().at(0)["body"].get<std::string>())["api_key"];
    std::string secret = key.substr(5);
    ASSERT_GE(secret.size(), 16u);
    expect_failed_cleanly(a, "not accepted", "echo " + std::to_string(status));
    std::string log = standard_log();
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(a.raw.find(secret), std::string::npos);
    EXPECT_NE(log.find("********"), std::string::npos) << "the echo is shown masked: " << log;
  }
}

// Where the key may go is decided before any token exists.
TEST_F(HostileE2E, ACallBackAddressThatIsNotTheDashboardsCreatesNoToken) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://dashboard.example.net/callback/connect", "must begin with “https://”"},
      {"https://user:pw-in-url@dashboard.example.net/callback/connect", "user information"},
      {"https://dashboard.example.net/callback/connect#x", "fragment"},
      {"https://127.0.0.1/callback/connect", "IP address"},
      {"https://[::1]/callback/connect", "IP address"},
      {"https://example.net.evil.org/callback/connect", "is neither dashboard.example.net"},
      {"https://evil.org/callback/connect?q=secret-in-query", "is neither dashboard.example.net"},
  };
  for (const auto& [url, why] : cases) {
    store_challenge("c-hostile");
    json claims = good_claims("c-hostile");
    claims["callback_url"] = url;
    Answer a = browse("jwt=" + sign(claims));
    EXPECT_TRUE(refused(a)) << url << a.raw;
    EXPECT_NE(standard_log().find(why), std::string::npos) << url << "\n" << standard_log();
  }
  EXPECT_FALSE(fs::exists(TOKEN_STORE)) << "no token was ever made";
  EXPECT_EQ(stats()["callbacks"], 0);
  std::string log = standard_log();
  EXPECT_EQ(log.find("pw-in-url"), std::string::npos) << "user information is masked: " << log;
  EXPECT_EQ(log.find("secret-in-query"), std::string::npos) << "the query is masked: " << log;
}

TEST_F(HostileE2E, AKeySetRedirectLeavesTheDashboardOnlyForItsOwnNames) {
  set_mode({{"jwks", "redirect-elsewhere"}});
  Answer a = browse("jwt=" + sign(good_claims("c-hostile")));
  EXPECT_TRUE(refused(a)) << a.raw;
  EXPECT_NE(standard_log().find("redirected to “https://dashboard.example.net.evil.org/.well-known/jwks.json”, which "
                                "is refused"),
            std::string::npos)
      << standard_log();
}

// A network failure names the call-back address without its query (the dashboard's challenge).
TEST_F(HostileE2E, ANetworkFailureLogsTheAddressMasked) {
  json claims = good_claims("c-hostile");
  claims["callback_url"] = "https://dashboard.example.net:9/callback/connect?ticket=query-secret";
  Answer a = browse("jwt=" + sign(claims));
  expect_failed_cleanly(a, "https://dashboard.example.net:9/callback/connect?********", "port 9");
  std::string log = standard_log();
  EXPECT_EQ(log.find("query-secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("dashboard-challenge-5678"), std::string::npos) << log;
}

// Texts from the token reach the log escaped: a line feed in the kid cannot write a line.
TEST_F(HostileE2E, AHostileKidCannotForgeALogLine) {
  std::string forged = "x\n[2026-01-01 00:00:00 +0000] warn [forged] \x1b[31mline";
  Answer a = browse("jwt=" + sign(good_claims("c-hostile"), {{"kid", forged}}));
  EXPECT_TRUE(refused(a)) << a.raw;
  std::string log = standard_log();
  EXPECT_EQ(log.find("\n[2026-01-01"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_NE(log.find("x\\x0A[2026-01-01 00:00:00 +0000] warn [forged] \\x1B[31mline"), std::string::npos) << log;
}

// One challenge yields at most one delivered key, however many requests race with it, also
// when every call-back fails (and so no link stops the others).
TEST_F(HostileE2E, RacingRequestsDeliverAtMostOneKeyPerChallenge) {
  set_mode({{"callback", "errors"}});
  for (int round = 0; round < 12; ++round) {
    control("/reset", json::object());
    set_mode({{"callback", "errors"}});
    std::string challenge = "c-race-" + std::to_string(round);
    store_challenge(challenge);
    std::string token = sign(good_claims(challenge));
    std::vector<pid_t> children;
    for (int i = 0; i < 20; ++i)
      children.push_back(browse_in_background("jwt=" + token, "race-" + std::to_string(i)).first);
    for (pid_t p : children) waitpid(p, nullptr, 0);
    EXPECT_LE(stats()["callbacks"].get<int>(), 1) << "round " << round;
    EXPECT_EQ(tokens().count(TOKEN_NAME), 0u) << "round " << round;
  }
}

// The error page is in the reader's language and says so.
TEST_F(HostileE2E, TheErrorPageNamesItsLanguage) {
  for (const auto& [cookie, lang] : {std::pair{"session_locale=de", "de"}, std::pair{"", "en"}}) {
    auto r = run({"curl", "-s", "-i", "--max-time", "30", "-b", cookie, "-u", "root:" + password("root"),
                  std::string(ACCEPT_URL) + "?x=1"});
    Answer a = parse_answer(r.out);
    EXPECT_NE(a.body.find(std::string("<html lang=\"") + lang + "\" dir=\"ltr\">"), std::string::npos)
        << cookie << a.body;
  }
}

}  // namespace
