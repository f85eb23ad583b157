#include "Quorix/WPDashboard/CLI.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Brelmont/Hooks.hpp"
#include "Quorix/SafeFile.hpp"
#include "Quorix/WPDashboard/Paths.hpp"
#include "support/Planted.hpp"

namespace {

namespace CLI = Quorix::WPDashboard::CLI;
namespace JWT = Quorix::WPDashboard::JWT;
namespace Paths = Quorix::WPDashboard::Paths;
using Quorix::Value;

constexpr const char* TOKEN_STORE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";

void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

std::string error_of(const JWT::Claims& claims) {
  try {
    CLI::accept_connection(claims);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

JWT::Claims claims() {
  return {.callback_url = "https://dashboard.example.net/cb",
          .challenge = "c",
          .server_guid = "guid",
          .control_panel_challenge = "p",
          .scope = {"all"}};
}

// The link runs as in its programs: with the token calls the interface installs.
class InterfaceHooks : public ::testing::Test {
 protected:
  void SetUp() override { Brelmont::Hooks::install_token_calls(); }
};
class CLIAccept : public InterfaceHooks {};
class CLIState : public InterfaceHooks {};
class CLIRevoke : public InterfaceHooks {};
class CLIToken : public InterfaceHooks {};

// (How each claim of the token becomes these fields, a scope of another shape above all, is
// JWT's: JWT_test.cpp.)
TEST_F(CLIAccept, RefusesBeforeAnyTokenExists) {
  struct Case {
    const char* label;
    std::function<void(JWT::Claims&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"no call-back URL", [](JWT::Claims& c) { c.callback_url = ""; }, "call-back URL"},
      {"call-back URL 0", [](JWT::Claims& c) { c.callback_url = "0"; }, "call-back URL"},
      {"no challenge", [](JWT::Claims& c) { c.challenge = ""; }, "no dashboard challenge"},
      {"sub 0", [](JWT::Claims& c) { c.server_guid = "0"; }, "does not identify this server"},
      {"no sub", [](JWT::Claims& c) { c.server_guid = ""; }, "does not identify this server"},
      {"no scope", [](JWT::Claims& c) { c.scope.clear(); }, "non-empty list"},
      {"an empty right",
       [](JWT::Claims& c) {
         c.scope = {"all", ""};
       },
       "non-empty list"},
  };
  for (const auto& c : cases) {
    JWT::Claims v = claims();
    c.change(v);
    std::string e = error_of(v);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.label << ": " << e;
  }
  EXPECT_FALSE(std::filesystem::exists(TOKEN_STORE)) << "no token may have been created";
  EXPECT_FALSE(std::filesystem::exists(Paths::CONNECTION_FILE));
  EXPECT_FALSE(std::filesystem::exists(std::string(Paths::LOCK_FILE) + ".lock")) << "the lock is released";
  struct stat st;
  ASSERT_EQ(::stat(Paths::DIR, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(CLIAccept, AnExistingLinkIsRefusedUnderTheLock) {
  write(Paths::CONNECTION_FILE, R"({"token_name":"x"})");
  EXPECT_NE(error_of(claims()).find("already linked"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(TOKEN_STORE));
}

TEST_F(CLIState, TheLinkStateAsStoredOrFromALiveToken) {
  EXPECT_EQ(CLI::connection_state().to_json(), Value::object());
  EXPECT_FALSE(CLI::is_connected());

  // A live token of the maker's platform product counts as a connection.
  write(TOKEN_STORE,
        R"({"tokens":{")" + std::string(128, 'a') + R"(":{"name":"orbital_api","create_time":1,"expires_at":0}}})");
  EXPECT_EQ(CLI::connection_state().to_json(),
            (Value{{"token_name", "orbital_api"}, {"connection_type", "via_orbital"}}));
  EXPECT_TRUE(CLI::is_connected());
  EXPECT_FALSE(CLI::connected_via_handshake());

  Value stored = {{"token_name", "wp_dashboard_link"}, {"connected_at", 5}, {"server_guid", "g"}, {"extra", 1}};
  write(Paths::CONNECTION_FILE, stored.dump());
  EXPECT_EQ(CLI::connection_state().to_json(), stored);
  EXPECT_TRUE(CLI::connected_via_handshake());

  write(Paths::CONNECTION_FILE, "[1]");
  EXPECT_THROW(CLI::connection_state(), std::runtime_error);
  write(Paths::CONNECTION_FILE, "{broken");
  try {
    CLI::connection_state();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(Paths::CONNECTION_FILE), std::string::npos) << e.what();
  }
  CLI::_clear_connection_state();
  EXPECT_FALSE(CLI::connected_via_handshake());
  EXPECT_NO_THROW(CLI::_clear_connection_state());
}

// The names of the tokens in root's store.
std::set<std::string> stored_token_names() {
  std::ifstream in(TOKEN_STORE);
  std::set<std::string> names;
  if (!in) return names;
  Value store = Value::parse(in);
  for (const auto& [hash, token] : store["tokens"].items()) names.insert(token["name"].get<std::string>());
  return names;
}

TEST_F(CLIRevoke, ACreationWithoutASecretRevokesTheTokenOfThatName) {
  const std::string dashboard(CLI::TOKEN_NAME);
  EXPECT_FALSE(CLI::_create_api_token("probe", {"all"}).empty());
  EXPECT_FALSE(CLI::_create_api_token(dashboard, {"all"}).empty());
  ASSERT_EQ(stored_token_names(), (std::set<std::string>{"probe", dashboard}));
  for (const Value& result : {Value::object(), Value{{"token", ""}}, Value{{"token", nullptr}}}) {
    try {
      CLI::_created_secret("probe", result);
      ADD_FAILURE() << result.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("without a secret"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(stored_token_names(), std::set<std::string>{dashboard});
  EXPECT_EQ(CLI::_created_secret("probe", {{"token", "s"}}), "s");
}

void store_challenge(const std::string& challenge) {
  write(Paths::CHALLENGE_FILE, Value{{"challenge", challenge}, {"expires", std::time(nullptr) + 300}}.dump());
}

bool has_link_token() { return stored_token_names().count(std::string(CLI::TOKEN_NAME)) > 0; }

// The challenge is checked again under the lock and spent there, before any token exists.
TEST_F(CLIAccept, TheChallengeIsCheckedAndSpentUnderTheLock) {
  EXPECT_NE(error_of(claims()).find("No connection challenge is pending"), std::string::npos);
  store_challenge("other");
  EXPECT_NE(error_of(claims()).find("does not match"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Paths::CHALLENGE_FILE)) << "a challenge that was not answered stays";
  EXPECT_FALSE(has_link_token());

  // Answered: spent, even though the delivery then fails (nothing listens for the call-back).
  store_challenge("p");
  JWT::Claims unreachable = claims();
  unreachable.callback_url = "https://dashboard.example.net:9/cb";
  EXPECT_FALSE(error_of(unreachable).empty());
  EXPECT_FALSE(std::filesystem::exists(Paths::CHALLENGE_FILE));
  EXPECT_FALSE(has_link_token()) << "the token was revoked after the failed delivery";
  EXPECT_NE(error_of(unreachable).find("No connection challenge is pending"), std::string::npos)
      << "one challenge, one attempt";
}

// Something planted at one of the link's paths (the lock, its lock file, the token store, the
// link state, the challenge) never hangs a command and is never followed: acceptance,
// disconnect and generate-link each end within seconds, with an error or without, and a
// link's target keeps its content and mode (none is made for a dangling link).
TEST_F(CLIAccept, PlantedFilesAtTheLinksPathsAreNeitherFollowedNorWaitedOn) {
  using quorix_test::Plant;
  const std::string elsewhere = "/var/quorix/elsewhere";
  const std::string paths[] = {Paths::LOCK_FILE, std::string(Paths::LOCK_FILE) + ".lock", TOKEN_STORE,
                               Paths::CONNECTION_FILE, Paths::CHALLENGE_FILE};
  struct Command {
    const char* what;
    std::function<void()> prepare;
    std::function<int(const std::string& planted)> run;
  };
  const Command commands[] = {
      {"accept", [] { store_challenge("p"); },
       [](const std::string&) {
         try {
           CLI::accept_connection(claims());
         } catch (const std::exception&) {
         }
         return 0;
       }},
      {"disconnect", [] { write(Paths::CONNECTION_FILE, R"({"token_name":"wp_dashboard_link"})"); },
       [](const std::string&) {
         const std::string args[] = {"disconnect"};
         CLI::run(args);
         return 0;
       }},
      {"generate-link", [] {},
       [](const std::string& planted) {
         const std::string args[] = {"generate-link"};
         int status = CLI::run(args);
         return planted != Paths::CHALLENGE_FILE || status == 1 ? 0 : 3;
       }},
  };
  for (const auto& path : paths)
    for (Plant plant : quorix_test::kPlants)
      for (const auto& c : commands) {
        std::filesystem::remove_all(Paths::DIR);
        std::filesystem::remove_all(std::filesystem::path(TOKEN_STORE).parent_path());
        c.prepare();
        quorix_test::plant(plant, path, elsewhere);
        int rc = quorix_test::within_seconds(10, [&] {
          int quiet = ::open("/dev/null", O_WRONLY);
          ::dup2(quiet, 1);
          ::dup2(quiet, 2);
          return c.run(path);
        });
        EXPECT_EQ(rc, 0) << c.what << " with a " << name_of(plant) << " at " << path;
        EXPECT_TRUE(quorix_test::target_untouched(plant, elsewhere))
            << c.what << " with a " << name_of(plant) << " at " << path;
      }
}

// A token of the link's name without a link state is what a killed acceptance leaves: the next
// acceptance revokes it instead of failing on the duplicate name.
TEST_F(CLIAccept, AStaleLinkTokenIsRevokedBeforeANewOneIsMade) {
  CLI::_create_api_token(std::string(CLI::TOKEN_NAME), {"all"});
  ASSERT_TRUE(has_link_token());
  store_challenge("p");
  JWT::Claims unreachable = claims();
  unreachable.callback_url = "https://dashboard.example.net:9/cb";
  std::string e = error_of(unreachable);
  EXPECT_EQ(e.find("already exists"), std::string::npos) << e;
  EXPECT_NE(e.find("dashboard.example.net:9"), std::string::npos) << "it got as far as the call-back: " << e;
  EXPECT_FALSE(has_link_token());

  // With a link state the token is the link's own and stays.
  CLI::_create_api_token(std::string(CLI::TOKEN_NAME), {"all"});
  write(Paths::CONNECTION_FILE, R"({"token_name":"wp_dashboard_link"})");
  CLI::_revoke_stale_link_token();
  EXPECT_TRUE(has_link_token());
}

TEST_F(CLIAccept, TheCallBackAddressIsCheckedBeforeAnyToken) {
  store_challenge("p");
  JWT::Claims v = claims();
  v.callback_url = "https://127.0.0.1/cb";
  EXPECT_NE(error_of(v).find("IP address"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(TOKEN_STORE));
  EXPECT_TRUE(std::filesystem::exists(Paths::CHALLENGE_FILE)) << "refused before the challenge was spent";
}

TEST_F(CLIRevoke, AFailureIsPassedOnUnchangedWhenTheRevocationSucceeds) {
  auto original = std::make_exception_ptr(std::runtime_error("the call-back failed\n"));
  try {
    CLI::_revoke_after_accept_failure(original);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the call-back failed\n");
  }
  EXPECT_NO_THROW(CLI::_revoke_superseded_legacy_token());
}

// A lock that another live process holds (its lock file and its kernel lock) ends the
// acceptance when the wait runs out, before any token exists; the holder keeps its lock.
TEST_F(CLIAccept, ALockHeldElsewhereTimesOutBeforeAnyToken) {
  std::filesystem::create_directories(Paths::DIR);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    Quorix::FileHandle fh;
    auto lock = Quorix::SafeFile::safeopen(fh, ">", Paths::LOCK_FILE);
    (void)!::write(ready[1], lock ? "1" : "0", 1);
    char c;
    (void)!::read(done[0], &c, 1);  // until the test is done
    Quorix::SafeFile::safeclose(fh, lock);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1') << "the holder did not get the lock";

  Quorix::SafeFile::LOCK_WAIT_TIME = 1;
  std::string e = error_of(claims());
  EXPECT_NE(e.find("waited"), std::string::npos) << e;
  EXPECT_FALSE(std::filesystem::exists(TOKEN_STORE));
  EXPECT_TRUE(std::filesystem::exists(std::string(Paths::LOCK_FILE) + ".lock")) << "the holder's lock stays";

  ::close(done[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The token calls act as the superuser only for their own duration: the caller's REMOTE_USER,
// or its absence, is back afterwards, also when the call fails.
TEST_F(CLIToken, RemoteUserIsRestoredAfterEachTokenCall) {
  const std::vector<std::string> scope = {"all"};
  for (const char* before : {"reseller1", static_cast<const char*>(nullptr)}) {
    if (before) ::setenv("REMOTE_USER", before, 1);
    else ::unsetenv("REMOTE_USER");
    const auto unchanged = [before] {
      const char* now = std::getenv("REMOTE_USER");
      return before ? now && std::string(now) == before : now == nullptr;
    };
    std::string secret = CLI::_create_api_token("restore-test", scope);
    EXPECT_FALSE(secret.empty());
    EXPECT_TRUE(unchanged()) << (before ? before : "unset");
    EXPECT_THROW(CLI::_create_api_token("restore-test", scope), std::runtime_error) << "the name is taken";
    EXPECT_TRUE(unchanged()) << (before ? before : "unset");
    CLI::_revoke_api_token("restore-test");
    EXPECT_TRUE(unchanged()) << (before ? before : "unset");
    // A whole acceptance: the token is made, its delivery fails here (no dashboard service to
    // reach) and it is revoked again. It spends the pending challenge it answers.
    store_challenge("p");
    EXPECT_NE(error_of(claims()).find("dashboard.example.net"), std::string::npos);
    EXPECT_TRUE(unchanged()) << (before ? before : "unset");
  }
}

// The tokens are made and revoked by whatever the interface installed, with the call's
// arguments, as the superuser; a call that is not installed fails and touches nothing.
TEST_F(CLIToken, TheInstalledCallsMakeAndRevokeTheToken) {
  ::setenv("REMOTE_USER", "reseller1", 1);
  std::vector<std::pair<Value, std::string>> calls;  // arguments, REMOTE_USER
  const auto record = [&](const Value& args) {
    calls.emplace_back(args, std::getenv("REMOTE_USER") ? std::getenv("REMOTE_USER") : "");
  };
  CLI::set_token_calls({
      .create =
          [&](const Value& args, Value& metadata) {
            record(args);
            metadata["result"] = 1;
            return Value{{"token", "s3cret"}};
          },
      .revoke =
          [&](const Value& args, Value& metadata) {
            record(args);
            metadata["result"] = 1;
            return Value::object();
          },
  });
  EXPECT_EQ(CLI::_create_api_token("made", {"all", "list-accts"}), "s3cret");
  CLI::_revoke_api_token("made");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, (Value{{"token_name", "made"}, {"acl-0", "all"}, {"acl-1", "list-accts"}}));
  EXPECT_EQ(calls[1].first, (Value{{"token_name", "made"}}));
  for (const auto& call : calls) EXPECT_EQ(call.second, std::string(CLI::SUPERUSER));
  EXPECT_STREQ(std::getenv("REMOTE_USER"), "reseller1");

  CLI::set_token_calls({});
  const auto error_of_call = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_NE(
      error_of_call([] { CLI::_create_api_token("made", {"all"}); }).find("not created: no token call is installed"),
      std::string::npos);
  EXPECT_NE(error_of_call([] { CLI::_revoke_api_token("made"); }).find("not revoked: no token call is installed"),
            std::string::npos);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(TOKEN_STORE));
}

}  // namespace
