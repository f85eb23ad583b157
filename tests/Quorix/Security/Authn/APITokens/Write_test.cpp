/*
 * Checks that token records created, imported, updated and revoked through a writer reach the
 * user's JSON file correctly. A change lives in the writer's memory until save_changes_to_disk(),
 * so the tests save, let the writer go out of scope and then read the file back with by_name() or
 * a fresh reader. The fixture pins the shared clock to NOW, which makes creation and expiry times
 * exact. The later tests cover the surroundings of the file: unsaved changes, directory modes, a
 * blocked directory and many processes writing at once.
 */
#include "Quorix/Security/Authn/APITokens/Write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Quorix/Exception.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "support/Files.hpp"

namespace {

using quorix_test::slurp;

using Quorix::Value;
using Quorix::Security::Authn::APITokens;
using Writer = APITokens::Write::brelmont;
using Store = APITokens::brelmont;

// Fixed time returned by the replaced clock, so create_time can be compared for equality and NOW +
// 1 is certainly in the future.
constexpr std::int64_t NOW = 1'800'000'000;
const std::string DIR = "/var/quorix/authn/api_tokens_v2/brelmont";
const std::string FILE_ = DIR + "/root.json";
const std::string ERROR_LOG = "/usr/local/quorix/logs/error_log";

// The file keys its records by token digest; this turns them round to be keyed by name. Two
// records sharing a name would collapse into one entry here, so the size() checks on the result
// also notice duplicates.
Value by_name(const std::string& path = FILE_) {
  const Value file = Value::parse(slurp(path));
  Value out = Value::object();
  for (const auto& [hash, rec] : file["tokens"].items()) out[rec["name"].get<std::string>()] = rec;
  return out;
}

// Builds a digest of the right shape without hashing anything: 128 characters is the length of
// SHA-512 in hex. The letter must be a lower-case hex digit for the import to accept it.
std::string hash_of(char c) { return std::string(128, c); }

// The clock is shared by the whole process, so TearDown puts a real-time one back; otherwise code
// running later would still see NOW.
class TokenWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    APITokens::clock() = [] { return NOW; };
    std::filesystem::create_directories("/usr/local/quorix/logs");
  }
  void TearDown() override {
    APITokens::clock() = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  }
  // One writer, one change, saved.
  Value saved(const std::function<Value(Writer&)>& change) {
    Writer w(Value{{"user", "root"}});
    Value out = change(w);
    // Must run while the writer is alive: a writer destroyed with pending changes drops them. The
    // writer ends with this function, so the next one starts from what is on disk.
    w.save_changes_to_disk();
    return out;
  }
};

TEST_F(TokenWriter, CreatedRecordsAndTheirSecrets) {
  const Value plain = saved([](Writer& w) { return w.create_token({{"name", "plain"}}); });
  EXPECT_EQ(plain["name"], "plain");
  EXPECT_EQ(plain["create_time"], NOW);
  // A token that never expires still has the key, with null as its value, whereas absent acls and
  // whitelist_ips have no key at all.
  EXPECT_TRUE(plain.contains("expires_at") && plain["expires_at"].is_null());
  EXPECT_FALSE(plain.contains("acls"));
  EXPECT_FALSE(plain.contains("whitelist_ips"));
  const std::string secret = plain["token"];
  EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9A-Z]{32}"))) << secret;

  const Value full = saved([](Writer& w) {
    // Covers normalising: the text "0" as expiry becomes null, and the lists come back sorted with
    // repeats removed, so b, a, b is stored as a, b.
    return w.create_token({{"name", "full"},
                           {"expires_at", "0"},
                           {"acls", {"b", "a", "b"}},
                           {"whitelist_ips", {"10.0.0.5", "2001:db8::1", "10.0.0.0/8", "10.0.0.5", "::1"}}});
  });
  EXPECT_TRUE(full["expires_at"].is_null());
  EXPECT_EQ(full["acls"], Value({"a", "b"}));
  // This is not text order: as text "2001:db8::1" would precede "::1", because '2' sorts before
  // ':'. The expected order fits the addresses by value, with IPv4 ahead of IPv6.
  EXPECT_EQ(full["whitelist_ips"], Value({"10.0.0.0/8", "10.0.0.5", "::1", "2001:db8::1"}));

  const Value stored = by_name();
  EXPECT_EQ(stored.size(), 2u);
  Value expected = plain;
  // The returned value is the stored record plus the secret, so with the secret erased the two
  // must be equal.
  expected.erase("token");
  EXPECT_EQ(stored["plain"], expected);
  EXPECT_EQ(Value::parse(slurp(FILE_))["tokens"].contains(APITokens::token_hash(secret)), true);
  // The secret is handed out once, by create_token; the file may hold its digest as a key but not
  // the secret in any place.
  EXPECT_EQ(slurp(FILE_).find(secret), std::string::npos);

  // Built after the save, because a store works from the file as it was at construction. This
  // proves that writer and reader agree on the digest.
  Store reader(Value{{"user", "root"}});
  auto t = reader.look_up_by_token(secret);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name(), "plain");

  // Secrets differ from token to token.
  EXPECT_NE(secret, full["token"].get<std::string>());
}

TEST_F(TokenWriter, NamesAreUniqueInTheWholeFile) {
  saved([](Writer& w) {
    // Two records under different digests, "one" under a...a and "two" under b...b, are the
    // starting point for the conflicts below.
    w.import_token_hash({{"token_hash", hash_of('a')}, {"name", "one"}});
    return w.import_token_hash({{"token_hash", hash_of('b')}, {"name", "two"}});
  });
  // One writer takes the refused and the accepted calls alike, so a refusal must leave its records
  // intact for the calls that follow.
  Writer w(Value{{"user", "root"}});
  EXPECT_THROW(w.create_token({{"name", "one"}}), Quorix::Exception::EntryAlreadyExists);
  // The record under its own digest may be replaced, keeping its name...
  EXPECT_NO_THROW(w.import_token_hash({{"token_hash", hash_of('a')}, {"name", "one"}, {"acls", {"x"}}}));
  // ...but not with the name of another record: two records would share one name.
  EXPECT_THROW(w.import_token_hash({{"token_hash", hash_of('a')}, {"name", "two"}}),
               Quorix::Exception::EntryAlreadyExists);
  // A rename meets the same rule as an import: "two" belongs to the record under b...b.
  EXPECT_THROW(w.update_token({{"name", "one"}, {"new_name", "two"}}), Quorix::Exception::EntryAlreadyExists);
  // Renaming to its own name is no rename.
  EXPECT_NO_THROW(w.update_token({{"name", "one"}, {"new_name", "one"}, {"expires_at", NOW + 5}}));
  w.save_changes_to_disk();
  const Value stored = by_name();
  // Still two records: the accepted import replaced "one" in place. The later update named just
  // the expiry, so the acls from that import are still there.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["one"]["acls"], Value({"x"}));
  EXPECT_EQ(stored["one"]["expires_at"], NOW + 5);
}

TEST_F(TokenWriter, ImportChecksItsInput) {
  Writer w(Value{{"user", "root"}});
  // Apart from the first, which is no map at all, each case has one faulty field, so a failure
  // points at the check for that field.
  struct Case {
    const char* what;
    Value options;
  } bad[] = {
      {"not a map", Value::array({1})},
      {"short hash", {{"token_hash", std::string(127, 'a')}, {"name", "x"}}},
      {"upper-case hash", {{"token_hash", std::string(128, 'A')}, {"name", "x"}}},
      {"creation time in the future", {{"token_hash", hash_of('c')}, {"name", "x"}, {"create_time", NOW + 1}}},
      {"creation time not a number", {{"token_hash", hash_of('c')}, {"name", "x"}, {"create_time", "12a"}}},
      {"creation time empty", {{"token_hash", hash_of('c')}, {"name", "x"}, {"create_time", ""}}},
      {"bad name", {{"token_hash", hash_of('c')}, {"name", "x y"}}},
  };
  for (const auto& c : bad) EXPECT_ANY_THROW(w.import_token_hash(c.options)) << c.what;
  // A refused import must not mark the writer as changed, or a later save would rewrite the file
  // for nothing.
  EXPECT_FALSE(w._needs_save());
  // A creation time given as a text of digits is accepted and comes back as a number; 1700000000
  // lies before NOW, so it is not in the future.
  const Value rec = w.import_token_hash({{"token_hash", hash_of('c')}, {"name", "x"}, {"create_time", "1700000000"}});
  EXPECT_EQ(rec["create_time"], 1700000000);
  EXPECT_TRUE(w._needs_save());
  w.save_changes_to_disk();
  EXPECT_FALSE(w._needs_save());
}

TEST_F(TokenWriter, UpdatesChangeOnlyWhatIsNamed) {
  saved([](Writer& w) {
    return w.create_token({{"name", "t"}, {"acls", {"a"}}, {"whitelist_ips", {"10.0.0.1"}}, {"expires_at", NOW + 9}});
  });
  // The steps build on one another: the first renames t to u, and each later one starts from the
  // record its predecessor saved. For example, the list b, c set in the second step is still
  // expected in the fourth. Reordering them changes the expected values.
  struct Step {
    const char* what;
    Value options;
    Value expected_acls, expected_whitelist, expected_expiry;  // null: the key is absent (expiry: null)
  } steps[] = {
      {"rename keeps everything", {{"name", "t"}, {"new_name", "u"}}, {"a"}, {"10.0.0.1"}, NOW + 9},
      {"whitelist without the key is kept", {{"name", "u"}, {"acls", {"c", "b"}}}, {"b", "c"}, {"10.0.0.1"}, NOW + 9},
      {"whitelist null clears it", {{"name", "u"}, {"whitelist_ips", nullptr}}, {"b", "c"}, nullptr, NOW + 9},
      {"expiry 0 is never", {{"name", "u"}, {"expires_at", 0}}, {"b", "c"}, nullptr, nullptr},
      {"acls null removes the restriction", {{"name", "u"}, {"acls", nullptr}}, nullptr, nullptr, nullptr},
  };
  for (const auto& s : steps) {
    saved([&](Writer& w) { return w.update_token(s.options); });
    const Value stored = by_name()["u"];
    // An absent key is turned into a null Value, so that one comparison serves both for a list and
    // for "no restriction".
    EXPECT_EQ(stored.contains("acls") ? stored["acls"] : Value(), s.expected_acls) << s.what;
    EXPECT_EQ(stored.contains("whitelist_ips") ? stored["whitelist_ips"] : Value(), s.expected_whitelist) << s.what;
    EXPECT_EQ(stored["expires_at"], s.expected_expiry) << s.what;
  }
  Writer w(Value{{"user", "root"}});
  EXPECT_THROW(w.update_token({{"name", "nosuch"}, {"expires_at", 0}}), Quorix::Exception::InvalidParameter);
  // Naming a token without giving anything to change is an error, not a silent no-op.
  EXPECT_THROW(w.update_token({{"name", "u"}}), Quorix::Exception);
  EXPECT_THROW(w.update_token({{"name", "u"}, {"whitelist_ips", {"not-an-ip"}}}), Quorix::Exception::InvalidParameter);
  // All three refused updates leave the writer unchanged, including the one whose name exists but
  // whose address is invalid.
  EXPECT_FALSE(w._needs_save());
}

TEST_F(TokenWriter, RevokeAndUserFiles) {
  saved([](Writer& w) { return w.create_token({{"name", "gone"}}); });
  {
    Writer w(Value{{"user", "root"}});
    // The result is the number of records removed: an unknown name gives 0 rather than an
    // exception, and leaves nothing to save.
    EXPECT_EQ(w.revoke_token("nosuch"), 0);
    EXPECT_FALSE(w._needs_save());
    EXPECT_EQ(w.revoke_token("gone"), 1);
    EXPECT_TRUE(w._needs_save());
    w.save_changes_to_disk();
  }
  EXPECT_TRUE(by_name().empty());
  // Revoking the last token leaves an empty map under "tokens"; the key itself stays.
  EXPECT_EQ(Value::parse(slurp(FILE_))["tokens"], Value::object());

  // Renaming a user moves the whole file from root.json to admin.json. Renaming or removing a user
  // without a file is not an error.
  Writer::rename_user("root", "admin");
  EXPECT_FALSE(std::filesystem::exists(FILE_));
  EXPECT_TRUE(std::filesystem::exists(DIR + "/admin.json"));
  EXPECT_NO_THROW(Writer::rename_user("nosuch", "other"));
  Writer::remove_user("admin");
  EXPECT_FALSE(std::filesystem::exists(DIR + "/admin.json"));
  EXPECT_NO_THROW(Writer::remove_user("admin"));
  // The user name becomes part of a path, so a name that would lead out of the directory is
  // refused before any file is touched.
  EXPECT_THROW(Writer::remove_user("../x"), Quorix::Exception::InvalidUsername);
}

TEST_F(TokenWriter, UnknownKeysOfTheFileSurvive) {
  std::filesystem::create_directories(DIR);
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the writer opens the file.
  std::ofstream(FILE_) << R"({"tokens":{},"other":{"kept":true}})";
  saved([](Writer& w) { return w.create_token({{"name", "x"}}); });
  EXPECT_EQ(Value::parse(slurp(FILE_))["other"], Value({{"kept", true}}));
}

TEST_F(TokenWriter, DestroyedWithUnsavedChangesLeavesTheFileAndWarns) {
  saved([](Writer& w) { return w.create_token({{"name", "kept"}}); });
  // Taken as whole text, so the comparison below would catch even a harmless-looking rewrite with
  // the same tokens.
  const std::string before = slurp(FILE_);
  std::ofstream(ERROR_LOG, std::ios::trunc).close();  // the logger keeps the file open: empty it
  {
    // The inner scope runs the destructor with one creation and one revocation pending. Neither
    // may reach the file.
    Writer w(Value{{"user", "root"}});
    w.create_token({{"name", "lost"}});
    w.revoke_token("kept");
  }
  EXPECT_EQ(slurp(FILE_), before);
  const std::string log = slurp(ERROR_LOG);
  EXPECT_NE(log.find("unsaved changes"), std::string::npos) << log;
  // The warning must name the class and the user, so that a reader of the log can tell whose
  // changes were lost.
  EXPECT_NE(log.find("Write::brelmont(user=root)"), std::string::npos) << log;
  // The destructor must also take the lock file away when nothing was saved.
  EXPECT_FALSE(std::filesystem::exists(FILE_ + ".lock"));
}

TEST_F(TokenWriter, DirectoryChainAndFileModes) {
  // An existing directory keeps its mode; missing ones get theirs.
  std::filesystem::create_directories("/var/quorix/authn");
  ::chmod("/var/quorix/authn", 0750);
  saved([](Writer& w) { return w.create_token({{"name", "x"}}); });
  struct stat st {};
  const std::pair<std::string, mode_t> modes[] = {
      {"/var/quorix/authn", 0750}, {"/var/quorix/authn/api_tokens_v2", 0711}, {DIR, 0700}, {FILE_, 0600}};
  for (const auto& [path, mode] : modes) {
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask 07777 drops the file type bits but keeps setuid, setgid and sticky, so none of
    // these may be set either.
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
    // Expects everything to belong to uid 0, which for newly made files means that the tests run
    // as root.
    EXPECT_EQ(st.st_uid, 0u) << path;
  }
}

TEST_F(TokenWriter, ADirectoryThatCannotBeMadeIsReported) {
  std::filesystem::create_directories("/var/quorix/authn");
  std::ofstream("/var/quorix/authn/api_tokens_v2") << "a file where a directory belongs";
  try {
    Writer w(Value{{"user", "root"}});
    FAIL();
  } catch (const Quorix::Exception::DirectoryCreation& e) {
    // The path reported is the first directory that could not be made, not the deeper one the
    // writer finally wanted.
    EXPECT_EQ(e.get("path"), "/var/quorix/authn/api_tokens_v2");
  }
}

TEST_F(TokenWriter, SixteenProcessesCreatingAtOnceAreAllStored) {
  constexpr int N = 16;
  // The directory chain exists first, as on a working server.
  saved([](Writer& w) { return w.create_token({{"name", "first"}}); });
  // The pipe is a starting gate: nothing is ever written to it. A read returns only when no
  // process holds the write end any more, which is why each child closes its own copy before
  // reading.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < N; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // all start together
      int status = 0;
      // No exception may leave this block, or the child would carry on inside the test runner. A
      // failure becomes exit status 1, and _exit skips the exit handlers and buffers inherited
      // from the parent.
      try {
        // Built after the gate, so the children compete for the whole span from reading the file
        // to saving it.
        Writer w(Value{{"user", "root"}});
        w.create_token({{"name", "proc" + std::to_string(i)}});
        w.save_changes_to_disk();
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // end of file: every child starts
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Value stored = by_name();
  // 16 children plus "first" make 17. A child that saved over a stale copy of the file would make
  // the count smaller, even though its own exit status was 0.
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(N + 1));
  for (int i = 0; i < N; ++i) EXPECT_TRUE(stored.contains("proc" + std::to_string(i))) << i;
}

}  // namespace
