// The whole life of a link from the administrator's command line: wp_dashboard generate-link
// prints the connect link, the dashboard answers its challenge with a signed token that the
// browser brings to accept.cgi, wp_dashboard status shows the link and wp_dashboard disconnect
// ends it.
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "e2e/harness.hpp"

namespace {

using namespace quorix_e2e;

constexpr const char* PROGRAM = "/usr/local/quorix/bin/wp_dashboard";
constexpr const char* CHALLENGE_FILE = "/var/quorix/wp_dashboard/challenge.json";
constexpr const char* LINK_STATE = "/var/quorix/wp_dashboard/connection.json";
constexpr const char* TOKEN_STORE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";
constexpr const char* ACCOUNTING_LOG = "/var/quorix/accounting.log";
const std::vector<std::string> DASHBOARD_TOKENS = {"wp_dashboard_link", "wp_dashboard", "orbital_api"};

// A query parameter of a link, percent-decoded, as the dashboard reads it.
std::string parameter(const std::string& link, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(link, m, std::regex("[?&]" + name + "=([^&]*)"))) return "";
  std::string raw = m[1], out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

class LinkCLIE2E : public Harness {
 protected:
  static Output wp_dashboard(const std::string& command) { return run({PROGRAM, command}); }

  // The link wp_dashboard generate-link printed (the line that starts with https://).
  static std::string generate_link() {
    Output o = wp_dashboard("generate-link");
    EXPECT_EQ(o.status, 0) << o.out;
    std::smatch m;
    std::regex_search(o.out, m, std::regex("https://\\S+"));
    return m.empty() ? "" : m[0].str();
  }

  static std::vector<std::string> token_names() {
    std::vector<std::string> out;
    if (!fs::exists(TOKEN_STORE)) return out;
    json store = json::parse(slurp(TOKEN_STORE));
    json tokens = store.value("tokens", json::object());
    for (auto& [hash, record] : tokens.items()) out.push_back(record["name"]);
    return out;
  }
  static int dashboard_tokens() {
    int n = 0;
    for (const auto& name : token_names())
      n += std::count(DASHBOARD_TOKENS.begin(), DASHBOARD_TOKENS.end(), name) ? 1 : 0;
    return n;
  }
};

TEST_F(LinkCLIE2E, GenerateLinkAcceptStatusDisconnectStatus) {
  EXPECT_EQ(wp_dashboard("status").out, "Not connected.\n");

  std::string link = generate_link();
  ASSERT_EQ(link.rfind("https://dashboard.example.net/wp-admin/connect-server?", 0), 0u) << link;
  std::string challenge = parameter(link, "challenge");
  ASSERT_FALSE(challenge.empty()) << link;
  EXPECT_EQ(parameter(link, "address").rfind("https://", 0), 0u) << link;

  std::time_t before = std::time(nullptr);
  Answer a = browse("jwt=" + sign(good_claims(challenge)));
  ASSERT_EQ(a.status, 302) << a.raw << standard_log();
  EXPECT_FALSE(fs::exists(CHALLENGE_FILE)) << "the link's challenge is used once";
  EXPECT_EQ(received().size(), 1u);

  Output status = wp_dashboard("status");
  EXPECT_EQ(status.status, 0);
  json state = json::parse(slurp(LINK_STATE));
  std::time_t at = state["connected_at"].get<std::time_t>();
  EXPECT_GE(at, before);
  char when[32];
  struct tm tm;
  localtime_r(&at, &tm);
  strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &tm);
  EXPECT_EQ(status.out,
            "Connected:    yes\n"
            "Server GUID:  server-guid-1234\n"
            "Account:      admin@example.org\n"
            "Connected at: " +
                std::string(when) + "\n");
  EXPECT_EQ(token_names(), std::vector<std::string>{"wp_dashboard_link"});

  Output off = wp_dashboard("disconnect");
  EXPECT_EQ(off.status, 0) << off.out;
  EXPECT_NE(off.out.find("wp_dashboard_link, wp_dashboard, orbital_api"), std::string::npos) << off.out;
  EXPECT_EQ(dashboard_tokens(), 0) << "the store no longer holds the dashboard's token";
  EXPECT_FALSE(fs::exists(LINK_STATE));
  std::string log = slurp(ACCOUNTING_LOG);
  EXPECT_TRUE(std::regex_search(log, std::regex(":CREATEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n")));
  EXPECT_TRUE(std::regex_search(log, std::regex(":REVOKEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n$")))
      << log;

  EXPECT_EQ(wp_dashboard("status").out, "Not connected.\n");
  Output again = wp_dashboard("disconnect");
  EXPECT_EQ(again.status, 1) << "nothing left to end";

  // The revoked key no longer opens anything, and a new link can be made.
  link = generate_link();
  a = browse("jwt=" + sign(good_claims(parameter(link, "challenge"))));
  EXPECT_EQ(a.status, 302) << a.raw << standard_log();
  EXPECT_EQ(token_names(), std::vector<std::string>{"wp_dashboard_link"});
}

// A challenge that generate-link stores while an acceptance waits on its call-back belongs to
// the next connection: the acceptance removes only the challenge it answered, whether its
// call-back then fails or succeeds.
TEST_F(LinkCLIE2E, AnAcceptanceRemovesOnlyTheChallengeItAnswered) {
  struct Case {
    const char* what;
    json mode;
    int status;
  } cases[] = {
      {"failing call-back", {{"callback", "custom"}, {"status", 500}, {"body", "{}"}, {"delayMs", 1500}}, 200},
      {"successful call-back", {{"callback", "ok"}, {"delayMs", 1500}}, 302},
  };
  for (const auto& c : cases) {
    std::string answered = parameter(generate_link(), "challenge");
    set_mode(c.mode);
    const int callbacks = stats()["callbacks"].get<int>();
    const std::string token = sign(good_claims(answered));
    Answer a;
    std::thread browser([&] { a = browse("jwt=" + token); });
    for (int i = 0; i < 200 && stats()["callbacks"].get<int>() == callbacks; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string next = parameter(generate_link(), "challenge");  // while the call-back is held
    browser.join();
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw << standard_log();
    ASSERT_TRUE(fs::exists(CHALLENGE_FILE)) << c.what << ": the new challenge was removed";
    EXPECT_EQ(json::parse(slurp(CHALLENGE_FILE)).value("challenge", ""), next) << c.what;
    EXPECT_NE(next, answered);
  }
}

// disconnect started while twenty acceptances of one answered challenge race for the link
// lock: whatever the order, the end is a consistent state, never a link without its token or
// a dashboard token without a link.
TEST_F(LinkCLIE2E, DisconnectRacingTwentyAcceptancesLeavesAConsistentState) {
  std::string token = sign(good_claims(parameter(generate_link(), "challenge")));
  set_mode({{"delayMs", 300}});
  std::vector<pid_t> acceptances;
  for (int i = 0; i < 20; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      std::string url = std::string(ACCEPT_URL) + "?jwt=" + token;
      std::string cred = "root:" + password("root");
      execlp("curl", "curl", "-s", "--max-time", "120", "-u", cred.c_str(), url.c_str(), (char*)nullptr);
      _exit(127);
    }
    acceptances.push_back(pid);
  }
  // The first acceptance is in its call-back, holding the link lock; the others wait for it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stats()["callbacks"].get<int>() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Output off = wp_dashboard("disconnect");
  for (pid_t p : acceptances) waitpid(p, nullptr, 0);
  EXPECT_EQ(off.status, 0) << "the link made while it waited is ended: " << off.out;

  std::vector<std::string> names = token_names();
  int dashboard = dashboard_tokens();
  if (fs::exists(LINK_STATE)) {
    json state = json::parse(slurp(LINK_STATE));
    EXPECT_EQ(state["token_name"], "wp_dashboard_link");
    EXPECT_EQ(names, std::vector<std::string>{"wp_dashboard_link"}) << "one link, its one token";
    EXPECT_EQ(wp_dashboard("status").out.rfind("Connected:    yes\n", 0), 0u);
  } else {
    EXPECT_EQ(dashboard, 0) << "no link, no dashboard token";
    EXPECT_EQ(wp_dashboard("status").out, "Not connected.\n");
  }
  if (fs::exists(TOKEN_STORE)) {
    EXPECT_TRUE(json::parse(slurp(TOKEN_STORE)).is_object()) << "the store is whole";
  }
  // Every created token was either delivered and still linked, or revoked again.
  std::string log = slurp(ACCOUNTING_LOG);
  auto count = [&](const std::string& action) {
    std::regex re(":" + action + ":root:root:api-token-name=wp_dashboard_link\n");
    return std::distance(std::sregex_iterator(log.begin(), log.end(), re), std::sregex_iterator());
  };
  EXPECT_EQ(count("CREATEAPITOKEN") - count("REVOKEAPITOKEN"), fs::exists(LINK_STATE) ? 1 : 0) << log;
}

}  // namespace
