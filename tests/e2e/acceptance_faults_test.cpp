// Faults in the middle of an acceptance, with a real signed token: a used challenge that
// cannot be removed, and a link state that cannot be saved after the token was made.
#include <sys/mount.h>

#include <ctime>

#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;

constexpr const char* LINK_DIR = "/var/quorix/wp_dashboard";
constexpr const char* CHALLENGE_FILE = "/var/quorix/wp_dashboard/challenge.json";
constexpr const char* LINK_STATE = "/var/quorix/wp_dashboard/connection.json";
constexpr const char* TOKEN_STORE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";
constexpr const char* TOKEN_NAME = "wp_dashboard_link";

// The installed program run directly as the web service runs it, standard error kept apart.
struct CgiRun {
  int status = -1;
  std::string out, err;
};

CgiRun run_cgi(const std::string& query, const fs::path& work) {
  const fs::path out = work / "cgi.out", err = work / "cgi.err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::string q = "QUERY_STRING=" + query;
    char* envp[] = {const_cast<char*>("REMOTE_USER=root"), q.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    char* argv[] = {const_cast<char*>(INSTALLED_CGI), nullptr};
    execve(INSTALLED_CGI, argv, envp);
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
}

bool has_token(const std::string& name) {
  if (!fs::exists(TOKEN_STORE)) return false;
  const json store = json::parse(slurp(TOKEN_STORE));
  if (!store.contains("tokens")) return false;
  const json& tokens = store["tokens"];
  for (auto it = tokens.begin(); it != tokens.end(); ++it)
    if (it.value().value("name", "") == name) return true;
  return false;
}

class AcceptanceFaultsE2E : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    spit(CHALLENGE_FILE, json{{"challenge", "c-fault"}, {"expires", std::time(nullptr) + 300}}.dump());
    chmod(LINK_DIR, 0700);
  }
};

// The matched challenge must be gone before the acceptance starts; when it cannot be removed,
// nothing is answered: status 1 and the reason on standard error, no token, no link.
TEST_F(AcceptanceFaultsE2E, AChallengeThatCannotBeRemovedEndsTheRequestWithStatus1) {
  ASSERT_EQ(mount(LINK_DIR, LINK_DIR, nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, LINK_DIR, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  CgiRun r = run_cgi("jwt=" + sign(good_claims("c-fault")), work);
  umount2(LINK_DIR, MNT_DETACH);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "") << "nothing may be answered";
  EXPECT_NE(r.err.find(CHALLENGE_FILE), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(CHALLENGE_FILE));
  EXPECT_FALSE(has_token(TOKEN_NAME));
  EXPECT_EQ(stats()["callbacks"], 0);
}

// A link state that cannot be saved after the token was made and delivered: the token is
// revoked again, no link is recorded and the administrator gets the generic page.
TEST_F(AcceptanceFaultsE2E, ASaveFailureAfterTheTokenWasMadeRevokesIt) {
  // A dangling link where the state file goes: no link exists, and the save cannot write.
  ASSERT_EQ(symlink("/nonexistent/dir/connection.json", LINK_STATE), 0);
  Answer a = browse("jwt=" + sign(good_claims("c-fault")));
  EXPECT_EQ(a.status, 200) << a.raw;
  EXPECT_NE(a.body.find("The system could not connect to the WordPress dashboard."), std::string::npos) << a.raw;
  EXPECT_EQ(stats()["callbacks"], 1) << "the token was made and delivered";
  EXPECT_FALSE(has_token(TOKEN_NAME)) << "the delivered token must be revoked";
  EXPECT_TRUE(fs::is_symlink(LINK_STATE));
  EXPECT_FALSE(fs::exists(LINK_STATE)) << "no link state may be recorded";
  std::string log = standard_log();
  EXPECT_NE(log.find("wp_dashboard accept.cgi: The connection acceptance failed: "), std::string::npos) << log;
  fs::remove(LINK_STATE);
}

}  // namespace
