// The command line of the dashboard link: dispatch, generate-link, status and disconnect, run
// in-process with standard output and error captured.
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Brelmont/Hooks.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/WPDashboard/CLI.hpp"
#include "Quorix/WPDashboard/Challenge.hpp"
#include "Quorix/WPDashboard/Paths.hpp"
#include "support/Files.hpp"

namespace {

using quorix_test::slurp;

namespace fs = std::filesystem;
namespace CLI = Quorix::WPDashboard::CLI;
namespace Challenge = Quorix::WPDashboard::Challenge;
namespace Paths = Quorix::WPDashboard::Paths;
using Quorix::Value;

constexpr const char* TOKEN_DIR = "/var/quorix/authn/api_tokens_v2/brelmont";
constexpr const char* TOKEN_STORE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";
constexpr const char* ACCOUNTING_LOG = "/var/quorix/accounting.log";

struct Ran {
  int status = -1;
  std::string out, err;
  std::optional<std::string> last_error;
};

// What one descriptor received while the object lived.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd), saved_(::dup(fd)), mem_(::memfd_create("capture", 0)) { ::dup2(mem_, fd_); }
  ~Capture() { restore(); }
  std::string restore() {
    if (saved_ < 0) return text_;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    ::lseek(mem_, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = ::read(mem_, buf, sizeof buf)) > 0;) text_.append(buf, static_cast<std::size_t>(n));
    ::close(mem_);
    return text_;
  }

 private:
  int fd_, saved_, mem_;
  std::string text_;
};

Ran run_with(const std::vector<std::string>& args, std::span<const CLI::Command> commands = CLI::COMMANDS) {
  std::fflush(stdout);
  Ran r;
  Capture out(1), err(2);
  r.status = CLI::_run(args, commands);
  std::fflush(stdout);
  r.out = out.restore();
  r.err = err.restore();
  r.last_error = CLI::LAST_ERROR;
  return r;
}

void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

// The superuser's token store holding one live token of each name (the hashes stand in for
// the digests of secrets nobody knows), and padding to make the file as large as asked.
void store_tokens(const std::vector<std::string>& names, std::size_t padding = 0) {
  Value tokens = Value::object();
  char c = 'a';
  for (const auto& n : names) tokens[std::string(128, c++)] = {{"name", n}, {"create_time", 1}, {"expires_at", 0}};
  for (std::size_t i = 0; i * 200 < padding; ++i) {
    std::string hash = std::string(120, 'f') + std::to_string(10000000 + i);
    tokens[hash] = {
        {"name", "padding-" + std::to_string(i) + std::string(100, 'p')}, {"create_time", 1}, {"expires_at", 0}};
  }
  write(TOKEN_STORE, Value{{"tokens", tokens}}.dump());
  ::chmod(TOKEN_STORE, 0600);
}

std::vector<std::string> stored_names() {
  std::vector<std::string> out;
  if (!fs::exists(TOKEN_STORE)) return out;
  const Value store = Value::parse(slurp(TOKEN_STORE));
  for (const auto& [hash, record] : store["tokens"].items()) out.push_back(record["name"].get<std::string>());
  return out;
}

// The token names of the accounting log's revocation lines, oldest first.
std::vector<std::string> revoked_in_log() {
  std::vector<std::string> out;
  std::istringstream lines(slurp(ACCOUNTING_LOG));
  const std::string mark = ":api-token-name=";
  for (std::string line; std::getline(lines, line);)
    if (line.find(":REVOKEAPITOKEN:") != std::string::npos) out.push_back(line.substr(line.find(mark) + mark.size()));
  return out;
}

// Through the codec, as the acceptance writes it: texts may hold bytes that are not UTF-8.
void link_state(const Value& state) { write(Paths::CONNECTION_FILE, Quorix::JSON::Dump(state)); }

// ---- Dispatch ----

TEST(CLIRun, HelpUnknownWordsAndStrayArgumentsAnswerWithoutTouchingAnything) {
  const std::string usage(CLI::USAGE);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::optional<std::string> last_error;
  };
  const Case cases[] = {
      {{}, 0, usage, "", std::nullopt},
      {{"-h"}, 0, usage, "", std::nullopt},
      {{"--h"}, 0, usage, "", std::nullopt},
      {{"-help"}, 0, usage, "", std::nullopt},
      {{"--help", "status"}, 0, usage, "", std::nullopt},
      {{"-H"}, 1, "", "Unknown command: -H\n\n" + usage, "Unknown command: -H"},
      {{"help"}, 1, "", "Unknown command: help\n\n" + usage, "Unknown command: help"},
      {{"---help"}, 1, "", "Unknown command: ---help\n\n" + usage, "Unknown command: ---help"},
      {{"Status"}, 1, "", "Unknown command: Status\n\n" + usage, "Unknown command: Status"},
      {{"status", "--verbose"},
       1,
       "",
       "The status command takes no arguments.\n",
       "The status command takes no arguments."},
      {{"disconnect", "now"},
       1,
       "",
       "The disconnect command takes no arguments.\n",
       "The disconnect command takes no arguments."},
      {{"generate-link", "--base-url"},
       1,
       "",
       "The option --base-url needs a URL.\n",
       "The option --base-url needs a URL."},
      {{"generate-link", "--base-url", "--other"},
       1,
       "",
       "The option --base-url needs a URL.\n",
       "The option --base-url needs a URL."},
      {{"generate-link", "stray"}, 1, "", "Unexpected argument: stray\n", "Unexpected argument: stray"},
      {{"generate-link", "--base-url", "https://a.test", "-x"},
       1,
       "",
       "Unexpected argument: -x\n",
       "Unexpected argument: -x"},
      {{"generate-link", "--verbose"}, 1, "", "Unknown option: --verbose\n", "Unknown option: --verbose"},
      {{"generate-link", "--base-url=https://a.test"},
       1,
       "",
       "Unknown option: --base-url=https://a.test\n",
       "Unknown option: --base-url=https://a.test"},
  };
  for (const auto& c : cases) {
    std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    Ran r = run_with(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.last_error, c.last_error) << label;
  }
  EXPECT_FALSE(fs::exists(Paths::CHALLENGE_FILE)) << "a refused generate-link stores no challenge";
  EXPECT_FALSE(fs::exists(Paths::DIR)) << "a refused disconnect makes nothing";
}

std::optional<int> answers_nothing(CLI::Arguments) { return std::nullopt; }
std::optional<int> fails_silently(CLI::Arguments) { return 1; }
std::optional<int> throws_text(CLI::Arguments) { throw std::runtime_error("the disk is gone\n"); }
std::optional<int> succeeds(CLI::Arguments args) { return args.size() == 2 ? 0 : 3; }

TEST(CLIRun, AHandlersOutcomeBecomesTheStatusAndTheLastError) {
  const CLI::Command table[] = {
      {"nothing", answers_nothing}, {"silent", fails_silently}, {"throws", throws_text}, {"ok", succeeds}};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::optional<std::string> last_error;
  };
  const Case cases[] = {
      {{"nothing"},
       1,
       "Error: The command “nothing” ended without a result.\n",
       "The command “nothing” ended without a result."},
      {{"silent"}, 1, "", "The command “silent” failed."},
      {{"throws"}, 1, "Error: the disk is gone\n", "the disk is gone"},
      {{"ok", "a", "b"}, 0, "", std::nullopt},
      {{"ok"}, 3, "", "The command “ok” failed."},
  };
  for (const auto& c : cases) {
    Ran r = run_with(c.args, table);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.last_error, c.last_error) << c.args[0];
  }
  // Every run starts afresh: a failure is not left over for the next caller.
  run_with({"throws"});
  EXPECT_EQ(run_with({"ok", "a", "b"}, table).last_error, std::nullopt);
}

// ---- generate-link ----

std::string challenge_of(const std::string& link) {
  auto start = link.find("&challenge=");
  if (start == std::string::npos) return "";
  start += 11;
  return link.substr(start, link.find('&', start) - start);
}

TEST(CLIGenerateLink, PrintsTheConnectLinkOfANewChallenge) {
  struct Case {
    std::vector<std::string> options;
    std::string starts;
  };
  const Case cases[] = {
      {{}, "https://dashboard.example.net/wp-admin/connect-server?address="},
      {{"--base-url", ""}, "https://dashboard.example.net/wp-admin/connect-server?"},
      {{"--base-url", "https://dash.test///"}, "https://dash.test/wp-admin/connect-server?"},
      {{"--base-url", "https://first.test", "--base-url", "https://second.test/"},
       "https://second.test/wp-admin/connect-server?"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"generate-link"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Ran r = run_with(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.last_error, std::nullopt);
    std::istringstream lines(r.out);
    std::string intro, link, hint, more;
    std::getline(lines, intro);
    std::getline(lines, link);
    std::getline(lines, hint);
    EXPECT_FALSE(std::getline(lines, more)) << r.out;
    link.erase(0, link.find_first_not_of(' '));
    EXPECT_EQ(link.rfind(c.starts, 0), 0u) << link;
    EXPECT_NE(link.find("address=https%3A%2F%2F"), std::string::npos) << link;
    std::string challenge = challenge_of(link);
    ASSERT_EQ(challenge.size(), 32u) << link;
    EXPECT_NO_THROW(Challenge::validate_or_die(challenge)) << "the link carries the stored challenge";
  }
  // Each link replaces the pending challenge: only the newest can be answered.
  std::string first = challenge_of(run_with({"generate-link"}).out);
  std::string second = challenge_of(run_with({"generate-link"}).out);
  EXPECT_NE(first, second);
  EXPECT_THROW(Challenge::validate_or_die(first), std::runtime_error);
  EXPECT_NO_THROW(Challenge::validate_or_die(second));
  EXPECT_EQ(fs::status(Paths::CHALLENGE_FILE).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(Paths::DIR).permissions() & fs::perms::mask, fs::perms::owner_all);
}

TEST(CLIGenerateLink, AChallengeThatCannotBeStoredFailsWithTheReason) {
  write(Paths::DIR, "a file where the directory belongs");
  Ran r = run_with({"generate-link"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "") << "no link without a stored challenge";
  ASSERT_TRUE(r.last_error);
  EXPECT_EQ(r.err, "Error: " + *r.last_error + "\n");
  EXPECT_NE(r.last_error->find(Paths::DIR), std::string::npos) << *r.last_error;
}

// ---- status ----

class CLIStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(CLIStatus, ReportsTheRowsThatHaveAValue) {
  struct Case {
    const char* label;
    Value state;  // null: no link state file
    std::vector<std::string> tokens;
    std::string out;
  };
  const Case cases[] = {
      {"not connected", nullptr, {}, "Not connected.\n"},
      {"an acceptance without an account",
       {{"token_name", "wp_dashboard_link"}, {"connected_at", 1631188800}, {"server_guid", "g-1"}},
       {},
       "Connected:    yes\nServer GUID:  g-1\nConnected at: Thu Sep  9 12:00:00 2021\n"},
      {"an acceptance with an account",
       {{"token_name", "wp_dashboard_link"}, {"connected_at", 1631188800}, {"server_guid", "g-1"}, {"account", "a@x"}},
       {},
       "Connected:    yes\nServer GUID:  g-1\nAccount:      a@x\nConnected at: Thu Sep  9 12:00:00 2021\n"},
      {"connected_at of 0",
       {{"connected_at", 0}, {"server_guid", "g"}},
       {},
       "Connected:    yes\nServer GUID:  g\nConnected at: 0\n"},
      {"connected_at as a numeric text",
       {{"connected_at", "1631188800"}},
       {},
       "Connected:    yes\nConnected at: Thu Sep  9 12:00:00 2021\n"},
      {"connected_at that is no time",
       {{"connected_at", "yesterday"}},
       {},
       "Connected:    yes\nConnected at: yesterday\n"},
      {"connected_at beyond what asctime shows",
       {{"connected_at", 99999999999999999}},
       {},
       "Connected:    yes\nConnected at: 99999999999999999\n"},
      {"an empty link state file object", Value::object(), {}, "Connected:    yes\n"},
      // The dashboard chose these texts: they must not drive the administrator's terminal.
      {"control characters from the dashboard",
       {{"server_guid", "g\x1b]0;owned\x07"}, {"account", "a\nConnected:    no"}, {"connected_at", "x\x1b[2J"}},
       {},
       "Connected:    yes\nServer GUID:  g\\x1B]0;owned\\x07\nAccount:      a\\x0AConnected:    no\nConnected at: "
       "x\\x1B[2J\n"},
      {"8-bit controls and bytes that are not UTF-8 from the dashboard",
       {{"server_guid",
         "g\xc2\x85"
         "Connected:    no"},
        {"account",
         "a\x9b"
         "2J\xe2\x80\xa8"}},
       {},
       "Connected:    yes\nServer GUID:  g\\xC2\\x85Connected:    no\nAccount:      a\\x9B2J\\xE2\\x80\\xA8\n"},
      {"a state with a connection type",
       {{"token_name", "t"}, {"connection_type", "firstparty"}, {"account", ""}},
       {},
       "Connected:    yes\nConnection:   dashboard API token (no link state file)\nToken:        t\n"},
      {"an unknown connection type",
       {{"token_name", "t"}, {"connection_type", "manual"}},
       {},
       "Connected:    yes\nConnection:   manual\nToken:        t\n"},
      {"a live platform token without link state",
       nullptr,
       {"orbital_api"},
       "Connected:    yes\nConnection:   platform API token\nToken:        orbital_api\n"},
      {"a live dashboard token without link state",
       nullptr,
       {"wp_dashboard", "orbital_api"},
       "Connected:    yes\nConnection:   dashboard API token (no link state file)\nToken:        wp_dashboard\n"},
  };
  for (const auto& c : cases) {
    fs::remove(Paths::CONNECTION_FILE);
    fs::remove(TOKEN_STORE);
    if (!c.state.is_null()) link_state(c.state);
    if (!c.tokens.empty()) store_tokens(c.tokens);
    Ran r = run_with({"status"});
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_EQ(r.last_error, std::nullopt) << c.label;
  }
}

TEST_F(CLIStatus, TheTimeIsShownInTheServersZone) {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  link_state({{"connected_at", 1631188800}});
  EXPECT_EQ(run_with({"status"}).out, "Connected:    yes\nConnected at: Thu Sep  9 17:30:00 2021\n");
}

TEST_F(CLIStatus, AnUnreadableLinkStateFails) {
  for (const char* text : {"{broken", "[1]"}) {
    write(Paths::CONNECTION_FILE, text);
    Ran r = run_with({"status"});
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.out, "") << text;
    ASSERT_TRUE(r.last_error) << text;
    EXPECT_NE(r.last_error->find(Paths::CONNECTION_FILE), std::string::npos) << *r.last_error;
    EXPECT_EQ(r.err, *r.last_error + "\n");
  }
}

TEST(CLIStatusRows, AllSixRowsInOrder) {
  auto rows = CLI::_status_rows(Quorix::WPDashboard::LinkState::from_json(
      {{"token_name", "t"}, {"connection_type", "via_orbital"}, {"server_guid", 7}}));
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].second, "yes");
  EXPECT_EQ(rows[1].second, "platform API token");
  EXPECT_EQ(rows[2].second, "t");
  EXPECT_EQ(rows[3].second, "7");
  EXPECT_EQ(rows[4].second, "");
  EXPECT_EQ(rows[5].second, "");
  EXPECT_EQ(CLI::_status_rows(Quorix::WPDashboard::LinkState::from_json({{"connection_type", nullptr}}))[1].second, "");
  EXPECT_EQ(CLI::_connection_description(""), "");
}

// ---- disconnect ----

// disconnect revokes through the token calls that wp_dashboard installs at start-up.
class CLIDisconnect : public ::testing::Test {
 protected:
  void SetUp() override { Brelmont::Hooks::install_token_calls(); }
};

TEST_F(CLIDisconnect, RevokesTheStoredNameFirstThenEachDashboardNameOnce) {
  struct Case {
    std::string stored;
    std::vector<std::string> revoked;  // in order, as the accounting log records them
    std::string listed;
  };
  const Case cases[] = {
      {"custom_link",
       {"custom_link", "wp_dashboard_link", "wp_dashboard", "orbital_api"},
       "custom_link, wp_dashboard_link, wp_dashboard, orbital_api"},
      {"wp_dashboard_link",
       {"wp_dashboard_link", "wp_dashboard", "orbital_api"},
       "wp_dashboard_link, wp_dashboard, orbital_api"},
      {"orbital_api",
       {"orbital_api", "wp_dashboard_link", "wp_dashboard"},
       "orbital_api, wp_dashboard_link, wp_dashboard"},
      {"", {"wp_dashboard_link", "wp_dashboard", "orbital_api"}, "wp_dashboard_link, wp_dashboard, orbital_api"},
  };
  for (const auto& c : cases) {
    fs::remove(ACCOUNTING_LOG);
    store_tokens({"orbital_api", "wp_dashboard", "wp_dashboard_link", "custom_link", "kept"});
    Value state = {{"connected_at", 5}, {"server_guid", "g"}};
    if (!c.stored.empty()) state["token_name"] = c.stored;
    link_state(state);
    Ran r = run_with({"disconnect"});
    EXPECT_EQ(r.status, 0) << c.stored << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Disconnected from the WordPress dashboard.\nDashboard API tokens revoked: " + c.listed + "\n");
    EXPECT_EQ(revoked_in_log(), c.revoked) << c.stored;
    std::vector<std::string> left = stored_names();
    std::vector<std::string> want = {"kept"};
    if (c.stored != "custom_link") want.push_back("custom_link");
    std::sort(left.begin(), left.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << "only the dashboard's tokens go";
    EXPECT_FALSE(fs::exists(Paths::CONNECTION_FILE));
    EXPECT_FALSE(fs::exists(std::string(Paths::LOCK_FILE) + ".lock")) << "the link lock is released";
  }
  EXPECT_EQ(run_with({"status"}).out, "Not connected.\n");
}

TEST_F(CLIDisconnect, ALinkThroughALiveTokenAloneIsEnded) {
  store_tokens({"wp_dashboard"});
  Ran r = run_with({"disconnect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(revoked_in_log(), std::vector<std::string>{"wp_dashboard"});
  EXPECT_EQ(run_with({"status"}).out, "Not connected.\n");
}

TEST_F(CLIDisconnect, ADamagedLinkStateIsReportedAndTheLinkEndedAllTheSame) {
  store_tokens({"wp_dashboard_link"});
  write(Paths::CONNECTION_FILE, "{not json");
  Ran r = run_with({"disconnect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(Paths::CONNECTION_FILE), std::string::npos) << "warned: " << r.err;
  EXPECT_EQ(revoked_in_log(), std::vector<std::string>{"wp_dashboard_link"});
  EXPECT_FALSE(fs::exists(Paths::CONNECTION_FILE));
}

TEST_F(CLIDisconnect, NotConnectedRevokesNothing) {
  store_tokens({"someone_else"});
  std::string before = slurp(TOKEN_STORE);
  Ran r = run_with({"disconnect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.last_error, "This server is not linked to the WordPress dashboard: nothing to end.");
  EXPECT_EQ(r.err, *r.last_error + "\n");
  EXPECT_EQ(slurp(TOKEN_STORE), before);
  EXPECT_FALSE(fs::exists(ACCOUNTING_LOG));
  EXPECT_FALSE(fs::exists(std::string(Paths::LOCK_FILE) + ".lock"));
}

// The token store on a file system with room for the lock file but not for a new copy of the
// store: every revocation that has a token to remove fails, the others succeed.
TEST_F(CLIDisconnect, FailingRevocationsKeepTheLinkStateAndTheOthersAreStillTried) {
  fs::create_directories(TOKEN_DIR);
  ASSERT_EQ(::mount("tmpfs", TOKEN_DIR, "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
  store_tokens({"wp_dashboard_link", "orbital_api"}, 300 * 1024);
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(TOKEN_DIR, &vfs), 0);
  std::size_t room = vfs.f_bavail * vfs.f_frsize;
  ASSERT_GT(room, 16384u);
  {
    std::ofstream filler(std::string(TOKEN_DIR) + "/filler", std::ios::binary);
    filler << std::string(room - 16384, 'x');
  }
  std::string before = slurp(TOKEN_STORE);
  Value state = {{"token_name", "wp_dashboard_link"}, {"connected_at", 5}, {"server_guid", "g"}};
  link_state(state);

  Ran r = run_with({"disconnect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.last_error);
  EXPECT_TRUE(r.err.ends_with("Error: " + *r.last_error + "\n")) << r.err;
  EXPECT_EQ(r.last_error->rfind("The link was not ended and its state file is kept", 0), 0u) << *r.last_error;
  EXPECT_NE(r.last_error->find("“wp_dashboard_link” ("), std::string::npos) << *r.last_error;
  EXPECT_NE(r.last_error->find("“orbital_api” ("), std::string::npos) << "tried after the first failure";
  EXPECT_EQ(r.last_error->find("“wp_dashboard” ("), std::string::npos) << "a name without a token revokes";
  EXPECT_EQ(Value::parse(slurp(Paths::CONNECTION_FILE)), state) << "the link state file is kept";
  EXPECT_EQ(slurp(TOKEN_STORE), before) << "the store is whole";
  EXPECT_FALSE(fs::exists(std::string(Paths::LOCK_FILE) + ".lock"));

  // Once there is room again, the same command ends the link.
  fs::remove(std::string(TOKEN_DIR) + "/filler");
  EXPECT_EQ(run_with({"disconnect"}).status, 0);
  EXPECT_FALSE(fs::exists(Paths::CONNECTION_FILE));
  EXPECT_EQ(revoked_in_log(), (std::vector<std::string>{"wp_dashboard_link", "orbital_api"}));
  ::umount(TOKEN_DIR);
}

}  // namespace
