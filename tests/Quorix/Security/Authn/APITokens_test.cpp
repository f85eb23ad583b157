/*
 * Checks the reading side of the token store: files are written by hand, a store is built for a
 * user, and tokens are looked up by secret, by name or with the caller's address. Secrets never
 * serve as keys; store_tokens() files each record under the digest of its secret, the form that
 * look_up_by_token() searches. A store keeps the file as it was when built, while the clock and
 * REMOTE_ADDR are consulted at each call. The last tests cover the directory itself, with its list
 * of users and modification times.
 */
#include "Quorix/Security/Authn/APITokens.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Quorix/Exception.hpp"

namespace {

using Quorix::Value;
using Store = Quorix::Security::Authn::APITokens::brelmont;
using Quorix::Security::Authn::APITokens;

constexpr std::int64_t NOW = 1'800'000'000;
const std::string DIR = "/var/quorix/authn/api_tokens_v2/brelmont";

// Makes the parent directories first, since opening a stream does not create them. An existing
// file is replaced whole, and it is closed before the function returns.
void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// By default the expiry is null, meaning never. The creation time lies 100 seconds before NOW, so
// it is always in the past.
Value record(const std::string& name, Value expires = nullptr) {
  return {{"name", name}, {"create_time", NOW - 100}, {"expires_at", expires}};
}

// SetUp runs before each test, so a clock moved forward or an address set by one test does not
// reach the next one in this fixture.
class TokenStore : public ::testing::Test {
 protected:
  void SetUp() override {
    APITokens::clock() = [] { return NOW; };
    ::unsetenv("REMOTE_ADDR");
  }
  void store_tokens(const Value& by_secret, const std::string& user = "root") {
    Value tokens = Value::object();
    for (const auto& [secret, rec] : by_secret.items()) tokens[APITokens::token_hash(secret)] = rec;
    // The extra key "other" shows that the reader copes with keys next to "tokens".
    write_file(DIR + "/" + user + ".json", Value{{"tokens", tokens}, {"other", 1}}.dump());
  }
};

TEST_F(TokenStore, TokenHashIsLowerCaseSha512Hex) {
  // The well-known SHA-512 value for "abc". The digests are the keys of stored files, so a change
  // of algorithm or letter case would make existing tokens impossible to find.
  EXPECT_EQ(APITokens::token_hash("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST_F(TokenStore, MissingEmptyOrBrokenFiles) {
  {
    Store s(Value{{"user", "root"}});  // no file at all
    EXPECT_EQ(s.get_token_details_by_name("x"), nullptr);
    EXPECT_TRUE(s.read_tokens().empty());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(DIR + "/root.json"));
  }
  // Four ways of having no tokens: an empty file, null, a map without "tokens" and an empty token
  // map. None of them is an error.
  for (const char* content : {"", "null", "{}", R"({"tokens":{}})"}) {
    write_file(DIR + "/root.json", content);
    Store s(Value{{"user", "root"}});
    EXPECT_TRUE(s.read_tokens().empty()) << content;
  }
  for (const char* content : {"{not json", "[1,2]", R"({"tokens":[1]})", R"("text")"}) {
    write_file(DIR + "/root.json", content);
    // The statement covers both building and reading, so it does not matter which of the two
    // raises the error.
    EXPECT_ANY_THROW({
      Store s(Value{{"user", "root"}});
      s.read_tokens();
    }) << content;
  }
  // A file of the wrong shape stays an error for the life of the store.
  write_file(DIR + "/root.json", "[1,2]");
  Store s(Value{{"user", "root"}});
  EXPECT_ANY_THROW(s.read_tokens());
  // A second call must fail as well: after the first error the store may not pass for one without
  // tokens.
  EXPECT_ANY_THROW(s.get_token_details_by_name("x"));
}

TEST_F(TokenStore, NotJsonIsAClearErrorNamingTheFile) {
  write_file(DIR + "/root.json", "{not json");
  try {
    Store s(Value{{"user", "root"}});
    s.read_tokens();
    FAIL();
  } catch (const std::exception& e) {
    // The path has to be in the message, because a bare parse error would not say which user's
    // file is broken.
    EXPECT_NE(Quorix::Exception::get_string_no_id(e).find(DIR + "/root.json"), std::string::npos);
  }
}

TEST_F(TokenStore, UserIsRequiredAndMustStayInsideTheDirectory) {
  EXPECT_THROW(Store{Value::object()}, Quorix::Exception::MissingParameter);
  // A null user counts as missing, whereas an empty text below counts as given but invalid.
  EXPECT_THROW(Store(Value{{"user", nullptr}}), Quorix::Exception::MissingParameter);
  // The explicit length 5 keeps the zero byte inside the name; built from the literal alone the
  // string would end at "ro".
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../root", "a/b", std::string("ro\0ot", 5)})
    EXPECT_THROW(Store(Value{{"user", bad}}), Quorix::Exception::InvalidUsername) << bad;
  // Leading dots are allowed: "..a" is an ordinary file name and does not lead upwards.
  EXPECT_NO_THROW(Store(Value{{"user", "..a"}}));
}

TEST_F(TokenStore, LookUpBySecretHonoursExpiry) {
  store_tokens({{"s-live", record("live")},
                {"s-zero", record("zero", 0)},
                {"s-now", record("now", NOW)},
                {"s-past", record("past", NOW - 1)},
                {"s-text", record("text", std::to_string(NOW + 5))}});
  Store s(Value{{"user", "root"}});
  // The expiry second itself still counts as valid: with the clock at NOW, a token expiring at NOW
  // is found and one expiring at NOW - 1 is not. Null and 0 both mean never, and an expiry stored
  // as text is read as a number.
  for (const char* secret : {"s-live", "s-zero", "s-now", "s-text"})
    EXPECT_NE(s.look_up_by_token(secret), nullptr) << secret;
  EXPECT_EQ(s.look_up_by_token("s-past"), nullptr);
  EXPECT_EQ(s.look_up_by_token("unknown"), nullptr);
  // Lookups by the digest itself find nothing: the key is the digest of the secret.
  EXPECT_EQ(s.look_up_by_token(APITokens::token_hash("s-live")), nullptr);
  EXPECT_EQ(s.look_up_by_token("s-live")->name(), "live");
  // The same store answers differently once the clock moves one second on, so expiry is judged at
  // lookup and not when the file is loaded.
  APITokens::clock() = [] { return NOW + 1; };
  EXPECT_EQ(s.look_up_by_token("s-now"), nullptr);
}

TEST_F(TokenStore, DetailsByNameIncludeExpiredTokens) {
  store_tokens({{"a", record("first")}, {"b", record("gone", NOW - 10)}});
  Store s(Value{{"user", "root"}});
  // Lookup by name serves for showing details, not for letting anyone in, so the expired token is
  // returned with its expiry.
  auto t = s.get_token_details_by_name("gone");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->get_expires_at(), NOW - 10);
  EXPECT_EQ(s.get_token_details_by_name("missing"), nullptr);
  auto all = s.read_tokens();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(APITokens::token_hash("a"))->name(), "first");
}

TEST_F(TokenStore, TheStoreSeesTheFileAsItWasWhenBuilt) {
  store_tokens({{"a", record("first")}});
  Store s(Value{{"user", "root"}});
  // Replaces the file under a store that already exists; that store must go on answering from the
  // old content.
  store_tokens({{"b", record("second")}});
  EXPECT_NE(s.get_token_details_by_name("first"), nullptr);
  EXPECT_EQ(s.get_token_details_by_name("second"), nullptr);
}

TEST_F(TokenStore, VerifyTokenAppliesTheWhitelistToRemoteAddr) {
  Value limited = record("limited");
  // The unreadable entry must be passed over: it may neither match nor stop the valid entries from
  // working.
  limited["whitelist_ips"] = {"10.0.0.0/8", "2001:db8::5", "garbage"};
  store_tokens({{"open", record("open")}, {"limited", limited}, {"past", record("past", NOW - 1)}});
  struct Case {
    const char* remote;  // nullptr: unset
    const char* secret;
    bool allowed;
  } cases[] = {
      {"10.1.2.3", "limited", true},
      {"11.1.2.3", "limited", false},
      {"2001:db8::5", "limited", true},
      {"2001:db8::6", "limited", false},
      {"::ffff:10.1.2.3", "limited", false},
      {"10.0.0.0/8", "limited", false},
      {"", "limited", false},
      {nullptr, "limited", false},
      {"not-an-ip", "limited", false},
      {"203.0.113.7", "open", true},
      {"", "open", false},
      {"203.0.113.7", "past", false},
  };
  // Built once for all cases, so the changing results come from REMOTE_ADDR being read at each
  // verification.
  Store s(Value{{"user", "root"}});
  for (const auto& c : cases) {
    // The last argument 1 overwrites an existing value; with 0 the address of the first case would
    // stay in place.
    if (c.remote) ::setenv("REMOTE_ADDR", c.remote, 1);
    else ::unsetenv("REMOTE_ADDR");
    EXPECT_EQ(s.verify_token(c.secret) != nullptr, c.allowed) << (c.remote ? c.remote : "(unset)") << " " << c.secret;
  }
}

TEST_F(TokenStore, RemoteIpAllowedRules) {
  using WL = std::optional<std::vector<std::string>>;
  EXPECT_TRUE(APITokens::_remote_ip_allowed("1.2.3.4", std::nullopt));
  EXPECT_FALSE(APITokens::_remote_ip_allowed("", std::nullopt));
  // An empty list allows nobody, unlike a missing list, which allows any known address.
  EXPECT_FALSE(APITokens::_remote_ip_allowed("1.2.3.4", WL{std::vector<std::string>{}}));
  // The broken entry and the range of the other address family are skipped until the third entry
  // matches.
  EXPECT_TRUE(APITokens::_remote_ip_allowed("1.2.3.4", WL{std::vector<std::string>{"bad", "::/0", "1.2.3.4"}}));
  // A range covering the whole of IPv4 says nothing about IPv6 addresses.
  EXPECT_FALSE(APITokens::_remote_ip_allowed("::1", WL{std::vector<std::string>{"0.0.0.0/0"}}));
}

TEST_F(TokenStore, ListUsersAndModificationTime) {
  EXPECT_TRUE(Store::list_users().empty());  // no directory yet
  // The user is the part between the last two dots, so "a.b.carol.json" gives carol. In ".json"
  // and "x..json" that part is empty and nothing is listed; the other two do not end in ".json".
  for (const char* f : {"root.json", "bob.json", "a.b.carol.json", "notes.txt", ".json", "x..json", "dave.json.bak"})
    write_file(DIR + "/" + f, "{}");
  auto users = Store::list_users();
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{"bob", "carol", "root"}));

  EXPECT_EQ(Store::get_user_mtime("nobody"), std::nullopt);
  // The access time comes first and the modification time second. They differ by 123 seconds, so
  // returning the wrong one would be noticed.
  struct utimbuf times {
    1'700'000'000, 1'700'000'123
  };
  ASSERT_EQ(::utime((DIR + "/bob.json").c_str(), &times), 0);
  EXPECT_EQ(Store::get_user_mtime("bob"), 1'700'000'123);
  EXPECT_THROW(Store::get_user_mtime("../x"), Quorix::Exception::InvalidUsername);
}

TEST_F(TokenStore, ListUsersReportsAnUnreadableDirectory) {
  std::filesystem::create_directories("/var/quorix/authn/api_tokens_v2");
  write_file("/var/quorix/authn/api_tokens_v2/brelmont", "not a directory");
  // A missing directory means no users, but a path that exists and cannot be listed must be
  // reported, or it would look like a server without tokens.
  EXPECT_THROW(Store::list_users(), std::runtime_error);
}

}  // namespace
