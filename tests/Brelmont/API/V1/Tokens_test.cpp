/*
 * Runs the token calls of the API against the real store, logs and spool, then checks the returned
 * data, the result and reason left in the metadata, and what reached the disk. The TokenApi
 * fixture picks the acting user through REMOTE_USER and gives each call fresh metadata, so an
 * assertion on meta speaks of the latest call. Stored records are read straight from the JSON file
 * by token_file and records_by_name, not through the calls under test. Root is needed: the tests
 * write system directories, expect files owned by uid 0, and one of them mounts file systems. The
 * fixture does not empty the store, the logs or the spool, so tests that count records or lines
 * need a state that nothing else has filled.
 */
#include "Brelmont/API/V1/Tokens.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Brelmont/ACLS.hpp"
#include "Quorix/ConfigFiles.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Notify.hpp"
#include "Quorix/Reseller.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "Quorix/Server/Type.hpp"
#include "support/Files.hpp"

namespace {

using Quorix::Value;
namespace Tokens = Brelmont::API::V1::Tokens;
using Quorix::Security::Authn::APITokens;

// One JSON file per user, named after the user. Its "tokens" object is keyed by the hash of each
// secret, with the token's name inside the record.
const std::string DIR = "/var/quorix/authn/api_tokens_v2/brelmont";
const std::string ERROR_LOG = "/usr/local/quorix/logs/error_log";
const std::string ACCOUNTING = std::string(Quorix::ConfigFiles::ACCOUNTING_LOG_FILE);

using quorix_test::slurp;

// Empty content becomes a file with no tokens, so callers can index "tokens" without a check; an
// empty string is not a JSON document that could be parsed.
Value token_file(const std::string& user = "root") {
  const std::string content = slurp(DIR + "/" + user + ".json");
  return content.empty() ? Value{{"tokens", Value::object()}} : Value::parse(content);
}

// Every record of the user's file by name.
Value records_by_name(const std::string& user = "root") {
  // The store is keyed by hash, so the records are indexed again by name. Two records of one name
  // would collapse into one here, the later replacing the earlier.
  Value out = Value::object();
  // Kept in a local because items() refers into it; looping directly over a temporary would leave
  // the loop with a destroyed object.
  const Value file = token_file(user);
  for (const auto& [hash, rec] : file["tokens"].items()) out[rec["name"].get<std::string>()] = rec;
  return out;
}

// The directories come first because an ofstream does not create them. Earlier content is
// replaced, and the temporary stream closes at the end of its statement, so the file is complete
// on return.
void write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Gives each test the same start: root acting, bob as a reseller, the server mode set to 0 and no
// remote address.
class TokenApi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("/usr/local/quorix/logs");
    // Bob holds exactly these two rights. The tests below count on it: he may grant list-accts but
    // neither create-acct nor "all".
    write_file(std::string(Quorix::Reseller::RESELLERS_FILE), "bob:list-accts,create-dns\n");
    Quorix::Server::Type::ZONEDESK_MODE() = 0;
    ::unsetenv("REMOTE_ADDR");
    // The user is chosen last, so that init_acls runs with the resellers file and the server mode
    // already in place.
    as("root");
  }
  // The mode is process-wide, so a value set by a test would otherwise still hold after it.
  void TearDown() override { Quorix::Server::Type::ZONEDESK_MODE().reset(); }
  // Changing REMOTE_USER is not enough, as the rights are held between calls. They are cleared
  // before they are set up again, so nothing of the previous user's carries over.
  void as(const std::string& user) {
    ::setenv("REMOTE_USER", user.c_str(), 1);
    Brelmont::ACLS::clear_acls();
    Brelmont::ACLS::init_acls();
  }
  Value call(Value (*fn)(const Value&, Value&), const Value& args) {
    // Starts from an empty object, so a result left by an earlier call cannot satisfy a later
    // assertion. Exceptions from fn pass through to the test.
    meta = Value::object();
    return fn(args, meta);
  }
  // Holds the latest call's result (1 or 0) and reason; the next call() overwrites it.
  Value meta;
};

// Follows one token through its life: the secret from the reply is hashed to find the stored key,
// used for a lookup, and must stop working once the token is revoked by name.
TEST_F(TokenApi, CreateAndRevokeRoundTrip) {
  Value made = call(Tokens::create_token_unguarded,
                    {{"token_name", "wp_dashboard_link"}, {"acl-0", "list-accts"}, {"acl-1", "create-acct"}});
  // Fatal on failure, because the next line reads the secret out of the reply and a refused
  // creation returns an empty object.
  ASSERT_EQ(meta["result"], 1) << meta.dump();
  const std::string secret = made["token"];
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(made["name"], "wp_dashboard_link");
  // The rights were given as list-accts, create-acct and come back sorted.
  EXPECT_EQ(made["acls"], Value({"create-acct", "list-accts"}));
  EXPECT_TRUE(made["expires_at"].is_null());

  Value recs = records_by_name();
  ASSERT_TRUE(recs.contains("wp_dashboard_link"));
  // Looks at the first key only, so this record has to be the only one in root's file.
  EXPECT_EQ(token_file()["tokens"].begin().key(), APITokens::token_hash(secret));
  struct stat st {};
  ASSERT_EQ(::stat((DIR + "/root.json").c_str(), &st), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0600 with none of
  // them set.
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

  // A successful revocation also returns an empty object, as a failed call does; only the result
  // in the metadata tells them apart.
  EXPECT_EQ(call(Tokens::api_token_revoke, {{"token_name", "wp_dashboard_link"}}), Value::object());
  EXPECT_EQ(meta["result"], 1) << meta.dump();
  EXPECT_FALSE(records_by_name().contains("wp_dashboard_link"));
  // An unknown or revoked secret gives null, not an empty object.
  EXPECT_TRUE(call(Tokens::api_token_get_details, {{"token", secret}}).is_null());

  const std::string log = slurp(ACCOUNTING);
  EXPECT_NE(log.find(":CREATEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":REVOKEAPITOKEN:root:root:api-token-name=wp_dashboard_link\n"), std::string::npos) << log;
  ASSERT_EQ(::stat(ACCOUNTING.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Only root is refused, and only for exact names: wp_dashboard_link2 passes. Root may also create
// orbital_api here, although the next test shows that renaming a token to that name is blocked.
// The refusal belongs to api_token_create; create_token_unguarded accepts wp_dashboard_link from
// root.
TEST_F(TokenApi, ReservedNamesAreTheDashboardLinksOwn) {
  struct Case {
    const char* user;
    const char* name;
    bool allowed;
  } cases[] = {
      {"root", "wp_dashboard_link", false}, {"root", "wp_dashboard", false},    {"root", "orbital_api", true},
      {"root", "wp_dashboard_link2", true}, {"bob", "wp_dashboard_link", true}, {"bob", "wp_dashboard", true},
      {"bob", "orbital_api", true},
  };
  for (const auto& c : cases) {
    as(c.user);
    // Without this, the second case could pass on the first one's entry, since "wp_dashboard" is a
    // substring of the logged "wp_dashboard_link".
    std::ofstream(ERROR_LOG, std::ios::trunc).close();  // the logger keeps the file open: empty it
    Value made = call(Tokens::api_token_create, {{"token_name", c.name}});
    EXPECT_EQ(meta["result"], c.allowed ? 1 : 0) << c.user << " " << c.name << " " << meta.dump();
    EXPECT_EQ(records_by_name(c.user).contains(c.name), c.allowed) << c.user << " " << c.name;
    if (c.allowed) {
      EXPECT_EQ(made["token"].get<std::string>().size(), 32u);
    } else {
      EXPECT_EQ(made, Value::object());
      EXPECT_NE(meta["reason"].get<std::string>().find(c.name), std::string::npos) << meta.dump();
      EXPECT_NE(slurp(ERROR_LOG).find(c.name), std::string::npos);
    }
  }
}

// A rename is blocked for root when either name is one of the dashboard's and the name really
// changes. So backup to orbital_api is blocked, while orbital_api to itself, or an empty new name,
// is no rename. An empty old name does not lift the block, and bob is not restricted.
TEST_F(TokenApi, DashboardNamesCannotBeRenamedToOrFrom) {
  struct Case {
    const char* user;
    const char* name;
    const char* new_name;
    bool blocked;
  } cases[] = {
      {"root", "backup", "wp_dashboard_link", true},
      {"root", "backup", "orbital_api", true},
      {"root", "wp_dashboard", "backup", true},
      {"root", "orbital_api", "orbital_api", false},
      {"root", "backup", "", false},
      {"root", "", "wp_dashboard", true},
      {"root", "backup", "nightly", false},
      {"bob", "backup", "wp_dashboard_link", false},
      {"bob", "wp_dashboard_link", "x", false},
  };
  // Sets only REMOTE_USER, without the reload of rights that as() does: the answer has to follow
  // from the user and the two names.
  for (const auto& c : cases) {
    ::setenv("REMOTE_USER", c.user, 1);
    EXPECT_EQ(Tokens::_is_blocked_rename(c.name, c.new_name), c.blocked)
        << c.user << " " << c.name << " -> " << c.new_name;
  }
  // The last case left bob as REMOTE_USER, and the block applies to root.
  as("root");
  // The unguarded call is needed to get such a token, as api_token_create refuses this name to
  // root.
  call(Tokens::create_token_unguarded, {{"token_name", "wp_dashboard_link"}});
  call(Tokens::api_token_update, {{"token_name", "wp_dashboard_link"}, {"new_name", "mine"}});
  EXPECT_EQ(meta["result"], 0);
  EXPECT_NE(meta["reason"].get<std::string>().find("wp_dashboard_link"), std::string::npos);
  EXPECT_TRUE(records_by_name().contains("wp_dashboard_link"));
  // Changing anything else of it is not a rename.
  call(Tokens::api_token_update, {{"token_name", "wp_dashboard_link"}, {"expires_at", "0"}});
  EXPECT_EQ(meta["result"], 1) << meta.dump();
}

// A right must pass three tests: it exists, the server mode offers it, and the caller holds it.
// With the mode at 1 even root is refused create-acct but gets create-dns. One bad right refuses
// the whole token, as with bob's list-accts plus create-acct.
TEST_F(TokenApi, RightsAreCheckedAgainstTheCatalogueTheServerAndTheCaller) {
  struct Case {
    const char* user;
    int zonedesk;
    std::vector<std::string> acls;
    bool ok;
  } cases[] = {
      {"root", 0, {"create-acct", "list-accts"}, true},
      {"root", 0, {"all"}, true},
      {"root", 0, {"no-such-right"}, false},
      {"root", 1, {"create-dns"}, true},
      {"root", 1, {"create-acct"}, false},
      {"bob", 0, {"list-accts"}, true},
      {"bob", 0, {"list-accts", "create-acct"}, false},
      {"bob", 0, {"all"}, false},
  };
  // Gives each case its own name, t0, t1 and so on: a second token of the same name would be
  // refused for that reason and not for its rights.
  int n = 0;
  for (const auto& c : cases) {
    Quorix::Server::Type::ZONEDESK_MODE() = c.zonedesk;
    // Called after the mode is set, so that the rights are set up under this case's mode.
    as(c.user);
    const std::string name = "t" + std::to_string(n++);
    Value args = {{"token_name", name}};
    // The first right goes under the bare "acl" and the second under "acl-1". "acl-0" is left out,
    // so a gap in the numbering must not end the collection.
    for (std::size_t i = 0; i < c.acls.size(); ++i) args[i ? "acl-" + std::to_string(i) : "acl"] = c.acls[i];
    Value made = call(Tokens::api_token_create, args);
    EXPECT_EQ(meta["result"], c.ok ? 1 : 0) << name << " " << meta.dump();
    if (c.ok) {
      std::vector<std::string> sorted = c.acls;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(made["acls"], Value(sorted)) << name;
    } else {
      EXPECT_FALSE(records_by_name(c.user).contains(name)) << name;
    }
  }
  // The refusal names what was refused.
  as("bob");
  // One right bob holds and one he does not, so that the reason can be seen to name only the
  // second.
  call(Tokens::api_token_create, {{"token_name", "x"}, {"acl", "list-accts"}, {"acl-0", "kill-acct"}});
  EXPECT_NE(meta["reason"].get<std::string>().find("kill-acct"), std::string::npos) << meta.dump();
  EXPECT_EQ(meta["reason"].get<std::string>().find("list-accts"), std::string::npos) << meta.dump();
  // Several refused rights are one list in the reader's language.
  call(Tokens::api_token_create, {{"token_name", "y"}, {"acl", "kill-acct"}, {"acl-0", "no-such-right"}});
  EXPECT_NE(meta["reason"].get<std::string>().find("ACLs are not valid or not yours to grant: “"), std::string::npos)
      << meta.dump();
  EXPECT_NE(meta["reason"].get<std::string>().find("” and “"), std::string::npos) << meta.dump();
}

// An update changes the fields it is given and leaves the others as stored; a refused update
// leaves the file as it was.
TEST_F(TokenApi, UpdatesKeepWhatIsNotGiven) {
  call(Tokens::api_token_create,
       {{"token_name", "t"}, {"acl", "list-accts"}, {"whitelist_ip", "10.0.0.1"}, {"whitelist_ip-0", "10.0.0.0/8"}});
  ASSERT_EQ(meta["result"], 1) << meta.dump();
  EXPECT_EQ(records_by_name()["t"]["whitelist_ips"], Value({"10.0.0.0/8", "10.0.0.1"}));

  // An expiry of "0" is accepted while "1" is refused below as past, so zero is not treated as a
  // moment in time.
  Value updated = call(Tokens::api_token_update, {{"token_name", "t"}, {"new_name", "u"}, {"expires_at", "0"}});
  EXPECT_EQ(meta["result"], 1) << meta.dump();
  EXPECT_EQ(updated["name"], "u");
  Value rec = records_by_name()["u"];
  EXPECT_EQ(rec["acls"], Value({"list-accts"}));
  EXPECT_EQ(rec["whitelist_ips"], Value({"10.0.0.0/8", "10.0.0.1"}));

  // The clear word clears the list, whatever else is given with it.
  call(Tokens::api_token_update, {{"token_name", "u"}, {"whitelist_ip", "10.0.0.7"}, {"whitelist_ip-0", "any"}});
  EXPECT_EQ(meta["result"], 1) << meta.dump();
  // Clearing removes the key itself; no empty list stays in the record.
  EXPECT_FALSE(records_by_name()["u"].contains("whitelist_ips"));

  struct Bad {
    const char* what;
    Value args;
  } bad[] = {
      {"unknown token", {{"token_name", "nosuch"}, {"expires_at", "0"}}},
      {"nothing to change", {{"token_name", "u"}}},
      {"no name", {{"new_name", "v"}}},
      {"empty address", {{"token_name", "u"}, {"whitelist_ip", ""}}},
      {"expiry in the past", {{"token_name", "u"}, {"expires_at", "1"}}},
  };
  // Taken once before the loop and compared byte for byte after it, so a single comparison shows
  // that none of the refused updates changed the file.
  const std::string before = slurp(DIR + "/root.json");
  for (const auto& b : bad) {
    EXPECT_EQ(call(Tokens::api_token_update, b.args), Value::object()) << b.what;
    EXPECT_EQ(meta["result"], 0) << b.what;
    EXPECT_FALSE(meta["reason"].get<std::string>().empty()) << b.what;
  }
  EXPECT_EQ(slurp(DIR + "/root.json"), before);
}

// Revocation takes several names at once and skips those it does not find: unknown names are no
// error, but a call without token_name is.
TEST_F(TokenApi, RevocationOfSeveralAndOfUnknownNames) {
  for (const char* n : {"a", "b", "c"}) call(Tokens::create_token_unguarded, {{"token_name", n}});
  // The three creations are accounted for as well, so the log is removed to let the checks below
  // see revocations only.
  std::filesystem::remove(ACCOUNTING);
  struct stat before {
  }, after{};
  ::stat((DIR + "/root.json").c_str(), &before);
  call(Tokens::api_token_revoke, {{"token_name", "nosuch"}, {"token_name-1", "other"}});
  EXPECT_EQ(meta["result"], 1);
  ::stat((DIR + "/root.json").c_str(), &after);
  // A save that puts a new file in place of the old one would show as another inode number.
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged store is not saved";
  EXPECT_FALSE(std::filesystem::exists(ACCOUNTING));

  call(Tokens::api_token_revoke, {{"token_name", "a"}, {"token_name-0", "c"}, {"token_name-1", "nosuch"}});
  EXPECT_EQ(meta["result"], 1);
  const Value left = records_by_name();
  EXPECT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.contains("b"));
  const std::string log = slurp(ACCOUNTING);
  // Three names were given but only a and c existed: one line for each token really removed, none
  // for "nosuch".
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;

  // The parameter name is wrong on purpose; the reason has to tell the caller which one was
  // expected.
  call(Tokens::api_token_revoke, {{"name", "b"}});
  EXPECT_EQ(meta["result"], 0);
  EXPECT_NE(meta["reason"].get<std::string>().find("token_name"), std::string::npos);
}

TEST_F(TokenApi, ListingShowsEffectiveRights) {
  call(Tokens::create_token_unguarded, {{"token_name", "full"}});
  call(Tokens::create_token_unguarded, {{"token_name", "some"}, {"acl", "list-accts"}});
  // Creation refuses an expiry in the past, so the token starts with one a second ahead and is
  // aged in the file afterwards.
  call(Tokens::create_token_unguarded, {{"token_name", "old"}, {"expires_at", std::to_string(std::time(nullptr) + 1)}});
  // Let "old" expire as an older writer would have left it.
  Value file = token_file();
  for (auto& [hash, rec] : file["tokens"].items())
    if (rec["name"] == "old") rec["expires_at"] = 1000;
  write_file(DIR + "/root.json", file.dump());

  Value listed = call(Tokens::api_token_list, Value::object());
  ASSERT_EQ(meta["result"], 1) << meta.dump();
  // Refers into listed, so it must not be used once listed is assigned again further down.
  const Value& tokens = listed["tokens"];
  // The expired token still counts; listing does not drop it.
  ASSERT_EQ(tokens.size(), 3u) << listed.dump();
  EXPECT_TRUE(tokens.contains("old"));
  // A token created without any acl has full access, so each right listed for it is 1.
  for (const auto& [right, value] : tokens["full"]["acls"].items()) EXPECT_EQ(value, 1) << right;
  EXPECT_EQ(tokens["some"]["acls"]["list-accts"], 1);
  // Rights the token lacks are listed with 0 rather than left out.
  EXPECT_EQ(tokens["some"]["acls"]["create-acct"], 0);
  EXPECT_EQ(tokens["some"]["acls"]["all"], 0);
  for (const auto& [right, value] : tokens["some"]["acls"].items()) EXPECT_TRUE(value == 0 || value == 1) << right;

  // A reseller sees only the rights it holds.
  as("bob");
  call(Tokens::create_token_unguarded, {{"token_name", "mine"}});
  listed = call(Tokens::api_token_list, Value::object());
  ASSERT_EQ(meta["result"], 1) << meta.dump();
  const Value& acls = listed["tokens"]["mine"]["acls"];
  EXPECT_EQ(acls["list-accts"], 1) << acls.dump();
  // For a reseller, a right it does not hold may be absent or listed as 0; the default given to
  // value() lets both pass.
  EXPECT_FALSE(Quorix::truth(acls.value("create-acct", Value(0)))) << acls.dump();
  EXPECT_FALSE(Quorix::truth(acls.value("all", Value(0)))) << acls.dump();
}

TEST_F(TokenApi, DetailsLookup) {
  // Limits the token to an address other than the one the lookup comes from.
  Value made = call(Tokens::create_token_unguarded, {{"token_name", "t"}, {"whitelist_ip", "192.0.2.1"}});
  // The whitelist is not applied to the lookup itself.
  ::setenv("REMOTE_ADDR", "198.51.100.1", 1);
  Value details = call(Tokens::api_token_get_details, {{"token", made["token"]}});
  EXPECT_EQ(meta["result"], 1);
  EXPECT_EQ(details["name"], "t");
  EXPECT_FALSE(details.contains("token"));
  EXPECT_TRUE(call(Tokens::api_token_get_details, {{"token", std::string(32, 'A')}}).is_null());
  // Unlike creation, which reports bad input through the metadata, the lookup throws, with
  // different types for a missing and an empty token.
  EXPECT_THROW(call(Tokens::api_token_get_details, Value::object()), Quorix::Exception::MissingParameter);
  EXPECT_THROW(call(Tokens::api_token_get_details, {{"token", ""}}), Quorix::Exception::Empty);
}

// Names and addresses come from the API caller: a reason shows them as text, encoded once for
// the handle's output context (pages: HTML).
TEST_F(TokenApi, ReasonsCarryOutsideTextAsText) {
  // Used in turn as a name, an address and a right, since each ends up in a reason of its own.
  const std::string hostile = "<img src=x onerror=alert(1)>";
  const Value cases[] = {
      {{"token_name", hostile}},
      {{"token_name", "ok"}, {"whitelist_ip", hostile}},
      {{"token_name", "ok"}, {"acl", hostile}},  // a list of refused rights
  };
  for (const Value& args : cases) {
    call(Tokens::api_token_create, args);
    const std::string reason = meta["reason"].get<std::string>();
    EXPECT_EQ(meta["result"], 0) << args.dump();
    EXPECT_EQ(reason.find("<img"), std::string::npos) << reason;
    // Encoding "<" gives "&lt;", and encoding that again gives "&amp;lt;", which is the trace a
    // second pass would leave.
    EXPECT_EQ(reason.find("&amp;lt;"), std::string::npos) << "encoded twice: " << reason;
    EXPECT_NE(reason.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << args.dump() << " " << reason;
  }
  // Updating builds its reasons separately, so the new name is checked there too. No token of this
  // name is created first.
  call(Tokens::api_token_update, {{"token_name", "wp_dashboard_link"}, {"new_name", hostile}});
  EXPECT_EQ(meta["reason"].get<std::string>().find("<img"), std::string::npos) << meta.dump();
}

TEST_F(TokenApi, CreationFailuresAreReportedNotThrown) {
  struct Case {
    const char* what;
    Value args;
  } cases[] = {
      {"no name", {{"acl", "list-accts"}}},
      {"bad name", {{"token_name", "a b"}}},
      {"new_name on creation", {{"token_name", "a"}, {"new_name", "b"}}},
      {"bad address", {{"token_name", "a"}, {"whitelist_ip", "300.1.1.1"}}},
      {"expiry in the past", {{"token_name", "a"}, {"expires_at", "5"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(Tokens::create_token_unguarded, c.args), Value::object()) << c.what;
    EXPECT_EQ(meta["result"], 0) << c.what;
    EXPECT_FALSE(meta["reason"].get<std::string>().empty()) << c.what;
  }
  // Also shows that no failed case above left a token behind: several of them used the name "a",
  // and a leftover would make this a refused duplicate.
  call(Tokens::create_token_unguarded, {{"token_name", "a"}});
  EXPECT_EQ(meta["result"], 1);
  call(Tokens::create_token_unguarded, {{"token_name", "a"}});
  EXPECT_EQ(meta["result"], 0) << "a second token of one name";
  ::unsetenv("REMOTE_USER");
  // With REMOTE_USER unset there is no one to own the token; that too is reported and not thrown.
  EXPECT_EQ(call(Tokens::create_token_unguarded, {{"token_name", "b"}}), Value::object());
  EXPECT_EQ(meta["result"], 0);
}

TEST_F(TokenApi, TheNotificationCarriesTheTokenButNotItsSecret) {
  ::setenv("HTTP_X_REAL_IP", "203.0.113.9", 1);
  Value made = call(Tokens::create_token_unguarded, {{"token_name", "t"}, {"acl", "list-accts"}});
  ::unsetenv("HTTP_X_REAL_IP");
  const std::string spool = slurp(std::string(Quorix::Notify::NOTIFICATION_SPOOL));
  // The spool holds one JSON document per line. Exactly one line is required, as the whole text is
  // parsed as a single document next.
  ASSERT_EQ(std::count(spool.begin(), spool.end(), '\n'), 1) << spool;
  const Value n = Value::parse(spool);
  EXPECT_EQ(n["class"], Tokens::NOTIFICATION_CLASS);
  const Value& pairs = n["constructor_args"];
  Value args = Value::object();
  // The arguments are a flat list of alternating names and values: ["user", "root", "token_name",
  // "t"] becomes {user: root, token_name: t}. The i + 1 bound keeps an odd last element from being
  // read as a pair.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) args[pairs[i].get<std::string>()] = pairs[i + 1];
  EXPECT_EQ(args["user"], "root");
  EXPECT_EQ(args["token_name"], "t");
  EXPECT_EQ(args["has_full_access"], 0);
  EXPECT_EQ(args["is_reseller"], 0);
  EXPECT_EQ(args["source_ip_address"], "203.0.113.9");
  EXPECT_EQ(spool.find(made["token"].get<std::string>()), std::string::npos);

  // An administrator other than the superuser: the account's domain, full access, a reseller.
  write_file("/var/quorix/users/bob", R"({"DNS":"bob.example"})");
  // Emptied so that the second notification is again the only document to parse.
  std::ofstream(std::string(Quorix::Notify::NOTIFICATION_SPOOL), std::ios::trunc).close();
  as("bob");
  // No acl is given, which means full access; the first token, limited to list-accts, reported 0.
  call(Tokens::create_token_unguarded, {{"token_name", "b"}});
  const Value pairs2 = Value::parse(slurp(std::string(Quorix::Notify::NOTIFICATION_SPOOL)))["constructor_args"];
  Value args2 = Value::object();
  for (std::size_t i = 0; i + 1 < pairs2.size(); i += 2) args2[pairs2[i].get<std::string>()] = pairs2[i + 1];
  EXPECT_EQ(args2["user_domain"], "bob.example");
  EXPECT_EQ(args2["has_full_access"], 1);
  EXPECT_EQ(args2["is_reseller"], 1);
  // HTTP_X_REAL_IP was removed above and REMOTE_ADDR by SetUp, so no client address is known and
  // "localhost" stands in.
  EXPECT_EQ(args2["source_ip_address"], "localhost");
}

// Steps after the save cannot undo it: a stored token is reported as created, and a revocation
// that did not reach the disk is not accounted for.
TEST_F(TokenApi, TheSaveDecidesTheOutcome) {
  // The token store on a file system of its own, the rest of the state read-only.
  std::filesystem::create_directories("/var/quorix/authn");
  ASSERT_EQ(::mount("tmpfs", "/var/quorix/authn", "tmpfs", 0, "mode=0711"), 0);
  // A remount works only on a mount point, so /var/quorix must already be one. The tmpfs mounted
  // inside it stays writable.
  ASSERT_EQ(::mount(nullptr, "/var/quorix", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  Value made = call(Tokens::create_token_unguarded, {{"token_name", "kept"}});
  EXPECT_EQ(meta["result"], 1) << meta.dump();
  EXPECT_EQ(made["token"].get<std::string>().size(), 32u);
  EXPECT_TRUE(records_by_name().contains("kept"));
  // The steps after the save fail on the read-only part. That is only logged, and the caller still
  // gets the secret of the stored token.
  EXPECT_NE(slurp(ERROR_LOG).find("saved, but"), std::string::npos);

  // Now the other way round: the surroundings become writable and the store read-only, so the save
  // itself fails.
  ASSERT_EQ(::mount(nullptr, "/var/quorix", nullptr, MS_REMOUNT, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, "/var/quorix/authn", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  // Removes the log so that any revocation line found below would come from this call.
  std::filesystem::remove(ACCOUNTING);
  call(Tokens::api_token_revoke, {{"token_name", "kept"}});
  EXPECT_EQ(meta["result"], 0) << meta.dump();
  EXPECT_EQ(slurp(ACCOUNTING).find("REVOKEAPITOKEN"), std::string::npos);
  EXPECT_TRUE(records_by_name().contains("kept"));
}

}  // namespace
