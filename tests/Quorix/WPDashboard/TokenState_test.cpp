#include "Quorix/WPDashboard/TokenState.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Security/Authn/APITokens/Write.hpp"
#include "support/Files.hpp"

namespace {

using quorix_test::slurp;

using Quorix::Value;
using Quorix::Security::Authn::APITokens;
using Writer = APITokens::Write::brelmont;
namespace TS = Quorix::WPDashboard::TokenState;

constexpr std::int64_t NOW = 1'800'000'000;
const std::string TOKEN_FILE = "/var/quorix/authn/api_tokens_v2/brelmont/root.json";
const std::string ERROR_LOG = "/usr/local/quorix/logs/error_log";

class TokenStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    APITokens::clock() = [] { return NOW; };
  }
  void TearDown() override {
    APITokens::clock() = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  }
  // Stores root's tokens: name to expiry (null: never).
  void store(const std::vector<std::pair<std::string, Value>>& tokens) {
    Writer w(Value{{"user", "root"}});
    for (const auto& [name, expires] : tokens) w.create_token({{"name", name}});
    w.save_changes_to_disk();
    // Expiries in the past cannot be created; set them in the file as an older writer left them.
    // A writer that made no token leaves the new file empty, which reads as no data.
    const std::string text = slurp(TOKEN_FILE);
    Value data = text.empty() ? Value() : Value::parse(text);
    for (auto& [hash, rec] : data["tokens"].items())
      for (const auto& [name, expires] : tokens)
        if (rec["name"] == name) rec["expires_at"] = expires;
    std::ofstream(TOKEN_FILE) << data.dump();
  }
};

TEST_F(TokenStateTest, NameLists) {
  EXPECT_EQ(TS::FIRST_PARTY_TOKEN_NAME.size(), 17u);
  EXPECT_EQ(TS::LEGACY_FIRST_PARTY_TOKEN_NAME.size(), 12u);
  EXPECT_EQ(TS::ORBITAL_TOKEN_NAME.size(), 11u);
  const auto all = TS::dashboard_token_names();
  EXPECT_EQ(all[0], "wp_dashboard_link");
  EXPECT_EQ(all[1], "wp_dashboard");
  EXPECT_EQ(all[2], "orbital_api");
  const auto first = TS::first_party_token_names();
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], all[0]);
  EXPECT_EQ(first[1], all[1]);
}

TEST_F(TokenStateTest, LiveTokenChoice) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Value>> tokens;
    std::string expected;
  } cases[] = {
      {"none", {}, ""},
      {"all three live",
       {{"orbital_api", nullptr}, {"wp_dashboard", nullptr}, {"wp_dashboard_link", nullptr}},
       "wp_dashboard_link"},
      {"first expired, legacy live", {{"wp_dashboard_link", NOW - 1}, {"wp_dashboard", 0}}, "wp_dashboard"},
      {"expiry now is live", {{"wp_dashboard_link", NOW}}, "wp_dashboard_link"},
      {"only orbital", {{"orbital_api", NOW + 10}, {"other", nullptr}}, "orbital_api"},
      {"all expired", {{"wp_dashboard_link", NOW - 5}, {"orbital_api", 1}}, ""},
      {"other names only", {{"backup", nullptr}}, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(TOKEN_FILE);
    store(c.tokens);
    EXPECT_EQ(TS::connected_token_name(), c.expected) << c.what;
  }
}

TEST_F(TokenStateTest, UnreadableStoreIsOneWarningAndNoToken) {
  std::filesystem::create_directories(std::filesystem::path(TOKEN_FILE).parent_path());
  std::ofstream(TOKEN_FILE) << "{not json";
  std::filesystem::create_directories("/usr/local/quorix/logs");
  std::ofstream(ERROR_LOG, std::ios::trunc).close();  // the logger keeps the file open: empty it
  EXPECT_THROW(TS::_live_dashboard_token_name(), std::exception);
  EXPECT_EQ(TS::connected_token_name(), "");
  const std::string log = slurp(ERROR_LOG);
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("not connected"), std::string::npos) << log;
}

}  // namespace
