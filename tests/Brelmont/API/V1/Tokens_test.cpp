#include "Brelmont/API/V1/Tokens.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Brelmont/ACLS.hpp"
#include "Quorix/ConfigFiles.hpp"
#include "Quorix/Reseller.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Server/Type.hpp"

namespace {

using Quorix::Value;
namespace Tokens = Brelmont::API::V1::Tokens;
using Quorix::Security::Authn::APITokens;

const std::string DIR = "/var/quorix/authn/api_tokens_v2/brelmont";
const std::string ERROR_LOG = "/usr/local/quorix/logs/error_log";
const std::string ACCOUNTING = std::string(Quorix::ConfigFiles::ACCOUNTING_LOG_FILE);

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Value token_file(const std::string& user = "root") { return Value::parse(slurp(DIR + "/" + user + ".json")); }

// Every record of the user's file by name.
Value records_by_name(const std::string& user = "root") {
  Value out = Value::object();
  const Value file = token_file(user);
  for (const auto& [hash, rec] : file["tokens"].items()) out[rec["name"].get<std::string>()] = rec;
  return out;
}

class TokenApi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("/usr/local/quorix/logs");
    as("root");
  }
  void as(const std::string& user) {
    ::setenv("REMOTE_USER", user.c_str(), 1);
    Brelmont::ACLS::clear_acls();
    Brelmont::ACLS::init_acls();
  }
  Value call(Value (*fn)(const Value&, Value&), const Value& args) {
    meta = Value::object();
    return fn(args, meta);
  }
  Value meta;
};

TEST_F(TokenApi, CreateAndRevokeRoundTrip) {
  Value made = call(Tokens::create_token_unguarded,
                    {{"token_name", "wp_dashboard_link"}, {"acl-0", "list-accts"}, {"acl-1", "create-acct"}});
  ASSERT_EQ(meta["result"], 1) << meta.dump();
  const std::string secret = made["token"];
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(made["name"], "wp_dashboard_link");
  EXPECT_EQ(made["acls"], Value({"create-acct", "list-accts"}));
  EXPECT_TRUE(made["expires_at"].is_null());

  Value recs = records_by_name();
  ASSERT_TRUE(recs.contains("wp_dashboard_link"));
  EXPECT_EQ(token_file()["tokens"].begin().key(), APITokens::token_hash(secret));
  struct stat st{};
  ASSERT_EQ(::stat((DIR + "/root.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);

  // The secret is in the reply only: not in the store, the logs, or anywhere else on disk.
  for (const char* root : {"/var/quorix", "/usr/local/quorix/logs"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(slurp(entry.path()).find(secret), std::string::npos) << entry.path();
    }

  Value details = call(Tokens::api_token_get_details, {{"token", secret}});
  EXPECT_EQ(meta["result"], 1);
  EXPECT_EQ(details["name"], "wp_dashboard_link");

  EXPECT_EQ(call(Tokens::api_token_revoke, {{"token_name", "wp_dashboard_link"}}), Value::object());
  EXPECT_EQ(meta["result"], 1) << meta.dump();
  EXPECT_FALSE(records_by_name().contains("wp_dashboard_link"));
  EXPECT_TRUE(call(Tokens::api_token_get_details, {{"token", secret}}).is_null());

  const std::string log = slurp(ACCOUNTING);
  EXPECT_NE(log.find(":CREATEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":REVOKEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n"), std::string::npos) << log;
  ASSERT_EQ(::stat(ACCOUNTING.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
