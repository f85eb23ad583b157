/*
 * Checks how the rights of the current user are worked out and how named lists of rights are kept
 * on disk. REMOTE_USER and BMT_API_TOKEN_NAME pick the user and the token, files written by the
 * tests supply resellers, tokens and lists, and init_acls builds a map that stays in force until
 * clear_acls. A test that changes the user therefore has to clear before init_acls takes notice.
 * The tests write to real system paths and share process-wide state, so each one relies on a fresh
 * start.
 */
#include "Brelmont/ACLS.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Brelmont/ACLS/Cache.hpp"
#include "Brelmont/ACLS/Data.hpp"
#include "Quorix/Component.hpp"
#include "Quorix/Config/ConfigObj.hpp"
#include "Quorix/ConfigFiles.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Reseller.hpp"
#include "Quorix/Security/Authn/APITokens.hpp"
#include "support/Files.hpp"
#include "support/Planted.hpp"

namespace {

using quorix_test::slurp;
using quorix_test::write_file;

using Quorix::Value;
namespace ACLS = Brelmont::ACLS;
using Quorix::Security::Authn::APITokens;

// The token's secret is "secret-" plus its name, and the record is keyed by the hash of that
// secret. The file written for the user holds this one token only.
void store_token(const std::string& user, const Value& rec) {
  const Value file = {{"tokens", {{APITokens::token_hash("secret-" + rec["name"].get<std::string>()), rec}}}};
  write_file("/var/quorix/authn/api_tokens_v2/brelmont/" + user + ".json", file.dump());
}

// A component "backup" that contributes one dynamic right.
void register_backup_component(bool configured) {
  // The driver is registered whether or not the component is configured, so a test can have a
  // known right whose component is disabled.
  Quorix::Config::ConfigObj::register_driver("backup", std::string(ACLS::DYNAMIC_ACL_METHOD), [] {
    return Value{
        {"backup",
         {{{"acl", "software-backup"}, {"name", "Backups"}, {"acl_subcat", "Backup Tools"}, {"default_value", 1}}}}};
  });
  Quorix::Component::init()._set_components({{"backup", configured}});
}

class Acls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values inherited from the shell would otherwise choose the user or token for a test that
    // sets neither.
    for (const char* v : {"REMOTE_USER", "BMT_API_TOKEN_NAME"}) ::unsetenv(v);
  }
};

TEST_F(Acls, WithoutAUserNothingIsGranted) {
  EXPECT_FALSE(ACLS::acls_are_initialized());
  // False means that there is no user, yet the all-zero map counts as initialized.
  EXPECT_FALSE(ACLS::init_acls());
  EXPECT_TRUE(ACLS::acls_are_initialized());
  EXPECT_EQ(ACLS::hasroot(), 0);
  EXPECT_EQ(ACLS::ACL().size(), 64u);
  for (const auto& [name, value] : ACLS::ACL().items()) EXPECT_EQ(value, 0) << name;
  EXPECT_EQ(ACLS::checkacl("list-accts"), 0);
  EXPECT_EQ(ACLS::default_(), ACLS::ACL());
}

TEST_F(Acls, TheSuperuserHoldsAll) {
  ::setenv("REMOTE_USER", "root", 1);
  EXPECT_TRUE(ACLS::init_acls());
  EXPECT_EQ(ACLS::hasroot(), 1);
  EXPECT_EQ(ACLS::ACL()["all"], 1);
  EXPECT_EQ(ACLS::ACL()["list-accts"], 0);  // "all" stands for every right
  for (const char* name : {"list-accts", "anything", "software-unknown"}) EXPECT_EQ(ACLS::checkacl(name), 1) << name;
  // An empty name is refused even to the superuser.
  EXPECT_EQ(ACLS::checkacl(""), 0);

  // A second call keeps the first map even for another user.
  ::setenv("REMOTE_USER", "bob", 1);
  EXPECT_TRUE(ACLS::init_acls());
  EXPECT_EQ(ACLS::hasroot(), 1);
  EXPECT_EQ(ACLS::clear_acls(), 1);
  EXPECT_FALSE(ACLS::acls_are_initialized());
  EXPECT_TRUE(ACLS::init_acls());
  // Only after the clear is bob looked at, and nothing here makes him a reseller.
  EXPECT_EQ(ACLS::hasroot(), 0);
}

TEST_F(Acls, AResellerHoldsItsStoredPrivileges) {
  write_file(std::string(Quorix::Reseller::RESELLERS_FILE),
             "alice:all\nbob:list-accts,onlyselfandglobalpkgs,software-backup\n");
  register_backup_component(/*configured=*/false);
  ::setenv("REMOTE_USER", "bob", 1);
  EXPECT_TRUE(ACLS::init_acls());
  EXPECT_EQ(ACLS::hasroot(), 0);
  EXPECT_EQ(ACLS::checkacl("list-accts"), 1);
  EXPECT_EQ(ACLS::checkacl("kill-acct"), 0);
  // Not stored under this name: bob's onlyselfandglobalpkgs grants it.
  EXPECT_EQ(ACLS::checkacl("viewglobalpackages"), 1);
  EXPECT_EQ(ACLS::checkacl("onlyselfandglobalpkgs"), 1);  // answered for viewglobalpackages
  EXPECT_EQ(ACLS::checkacl("software-backup"), 0);        // its component is not configured
  EXPECT_EQ(ACLS::xml_checkacl("list-accts"), 1);

  // A reseller with "all" gets only "all", and then every right but disabled components.
  EXPECT_EQ(ACLS::user_has_root("alice"), true);
  EXPECT_EQ(ACLS::user_has_root("bob"), false);
  EXPECT_EQ(ACLS::user_has_root("root"), true);
  EXPECT_EQ(std::getenv("REMOTE_USER"), std::string("bob"));  // put back
  EXPECT_EQ(ACLS::hasroot(), 0);                              // the current map is untouched
  ::setenv("REMOTE_USER", "alice", 1);
  ACLS::clear_acls();
  ACLS::init_acls();
  // Only "all" remains, and the checks below are answered from it, except that a right of a
  // disabled component stays refused.
  EXPECT_EQ(ACLS::get_filtered_reseller_privs(), (Value{{"all", 1}}));
  EXPECT_EQ(ACLS::checkacl("kill-acct"), 1);
  EXPECT_EQ(ACLS::checkacl("software-backup"), 0);
  EXPECT_EQ(ACLS::checkacl("software-other"), 1);
}

TEST_F(Acls, ASuperuserTokenNarrowsToTheRightsItNames) {
  store_token("root",
              {{"name", "deploy"}, {"create_time", 1}, {"expires_at", nullptr}, {"acls", {"list-accts", "ssl"}}});
  ::setenv("REMOTE_USER", "root", 1);
  ::setenv("BMT_API_TOKEN_NAME", "deploy", 1);
  EXPECT_TRUE(ACLS::init_acls());
  // Root behind a limited token does not count as root; if it did, kill-acct below would be
  // granted too.
  EXPECT_EQ(ACLS::hasroot(), 0);
  EXPECT_EQ(ACLS::checkacl("list-accts"), 1);
  EXPECT_EQ(ACLS::checkacl("ssl"), 1);
  EXPECT_EQ(ACLS::checkacl("kill-acct"), 0);
}

TEST_F(Acls, AFullAccessTokenKeepsTheOwnersRights) {
  // A token record without an "acls" key sets no limits.
  store_token("root", {{"name", "full"}, {"create_time", 1}, {"expires_at", nullptr}});
  ::setenv("REMOTE_USER", "root", 1);
  ::setenv("BMT_API_TOKEN_NAME", "full", 1);
  ACLS::init_acls();
  EXPECT_EQ(ACLS::hasroot(), 1);
}

TEST_F(Acls, AResellerTokenNeverGrantsMoreThanTheReseller) {
  write_file(std::string(Quorix::Reseller::RESELLERS_FILE), "bob:list-accts\n");
  store_token("bob",
              {{"name", "t"}, {"create_time", 1}, {"expires_at", nullptr}, {"acls", {"list-accts", "all", "ssl"}}});
  store_token("bob",
              {{"name", "t"}, {"create_time", 1}, {"expires_at", nullptr}, {"acls", {"list-accts", "kill-acct"}}});
  ::setenv("REMOTE_USER", "bob", 1);
  ::setenv("BMT_API_TOKEN_NAME", "t", 1);
  ACLS::init_acls();
  // A right must be held by both the reseller and the token: list-accts is in both, kill-acct in
  // the token alone.
  EXPECT_EQ(ACLS::checkacl("list-accts"), 1);
  EXPECT_EQ(ACLS::checkacl("kill-acct"), 0);
  EXPECT_EQ(ACLS::hasroot(), 0);
}

TEST_F(Acls, ATokenThatIsMissingFallsBackToNothing_AndExpiryIsNotCheckedHere) {
  store_token("root", {{"name", "old"}, {"create_time", 1}, {"expires_at", 2}, {"acls", {"ssl"}}});
  ::setenv("REMOTE_USER", "root", 1);
  ::setenv("BMT_API_TOKEN_NAME", "nosuch", 1);
  ACLS::init_acls();
  // An unknown token name must leave root with the default map, not with full rights.
  EXPECT_EQ(ACLS::hasroot(), 0);
  EXPECT_EQ(ACLS::ACL(), ACLS::default_());

  // The expired token still narrows: its expiry was checked when the request was authenticated.
  ACLS::clear_acls();
  ::setenv("BMT_API_TOKEN_NAME", "old", 1);
  ACLS::init_acls();
  EXPECT_EQ(ACLS::hasroot(), 0);
  EXPECT_EQ(ACLS::checkacl("ssl"), 1);
  EXPECT_EQ(ACLS::checkacl("list-accts"), 0);
}

TEST_F(Acls, ATokenStoreThatCannotBeReadIsAnError) {
  write_file("/var/quorix/authn/api_tokens_v2/brelmont/root.json", "{broken");
  ::setenv("REMOTE_USER", "root", 1);
  ::setenv("BMT_API_TOKEN_NAME", "t", 1);
  // An unreadable store must stop the call, because going on with the owner's full rights would
  // drop the token's limits.
  EXPECT_ANY_THROW(ACLS::init_acls());
  ::setenv("REMOTE_USER", "../etc/x", 1);
  // This throws only if the failed call above left no map behind, since init_acls keeps a map that
  // is already there.
  EXPECT_THROW(ACLS::init_acls(), Quorix::Exception::InvalidUsername);
}

TEST_F(Acls, DynamicRightsFromConfiguredComponents) {
  register_backup_component(/*configured=*/true);
  auto [enabled, disabled] = ACLS::get_dynamic_acl_lists();
  EXPECT_TRUE(enabled.contains("backup"));
  EXPECT_TRUE(disabled.empty());
  EXPECT_TRUE(ACLS::did_dynamic_acl_update());
  // The driver's default_value of 1 arrives here, and its acl_subcat becomes the subcategory
  // below.
  EXPECT_EQ(ACLS::default_()["software-backup"], 1);
  const auto catalogue = Brelmont::ACLS::Data::ACLS();
  EXPECT_EQ(catalogue.at("software-backup").subcategory, "Backup Tools");

  // The lists were cached; a failing cache write is ignored.
  EXPECT_EQ(Brelmont::ACLS::Cache::_state().writes, 1);
  Brelmont::ACLS::Cache::_state().current = false;
  Brelmont::ACLS::Cache::_state().fail_writes = true;
  // With the cached copy no longer current and writes failing, the lists must still come back
  // complete.
  EXPECT_TRUE(ACLS::_get_dynamic_acl_lists().first.contains("backup"));
}

TEST_F(Acls, WithoutComponentsEveryDynamicRightIsEnabled) {
  register_backup_component(true);
  // Replaces the helper's set with an empty one. This differs from a component marked false: with
  // no components known the right is enabled, with a false mark it is disabled.
  Quorix::Component::init()._set_components({});
  auto [enabled, disabled] = ACLS::_get_dynamic_acl_lists();
  EXPECT_TRUE(enabled.contains("backup"));
  EXPECT_TRUE(disabled.empty());
}

const std::string LISTS = std::string(Quorix::ConfigFiles::ACL_LISTS_DIR);

TEST_F(Acls, SaveAndListAclLists) {
  // Only 1, as text or number, switches a right on: "yes" is stored as 0, like the rights that are
  // not named.
  auto [ok, msg] = ACLS::save_acl_list(
      {{"acllist", "support"}, {"acl-list-accts", "1"}, {"acl-passwd", 1}, {"acl-kill-acct", "0"}, {"acl-ssl", "yes"}});
  EXPECT_EQ(ok, 1) << msg;
  EXPECT_EQ(msg, "Saved ACL list: support");
  struct stat st;
  ASSERT_EQ(::stat(LISTS.c_str(), &st), 0);
  // 07777 keeps the setuid, setgid and sticky bits in the comparison, so none of them may be set.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string content = slurp(LISTS + "/support");
  EXPECT_NE(content.find("list-accts=1\n"), std::string::npos);
  EXPECT_NE(content.find("passwd=1\n"), std::string::npos);
  EXPECT_NE(content.find("ssl=0\n"), std::string::npos);
  EXPECT_NE(content.find("all=0\n"), std::string::npos);  // every catalogue right, even before init_acls
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 64);

  // Covers the odd lines: a blank one is skipped, one without "=" gives null, and a line is split
  // at its first "=", so d holds "x=y".
  write_file(LISTS + "/handmade", "a=1\n\nb=0\nc\nd=x=y\n");
  write_file(LISTS + "/(saving)abc123", "left=1\n");  // a temporary left by a crash
  const Value lists = ACLS::list_acls();
  EXPECT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists["handmade"], (Value{{"a", "1"}, {"b", "0"}, {"c", nullptr}, {"d", "x=y"}}));
  EXPECT_EQ(lists["support"]["list-accts"], "1");
  EXPECT_EQ(ACLS::list_acls("handmade").size(), 1u);
  EXPECT_TRUE(ACLS::list_acls("nosuch").empty());
  // Nothing is left beside the lists.
  std::size_t files = 0;
  // Counts everything but the temporary planted above, so a total of 2 means that the save left
  // none of its own.
  for (auto& e : std::filesystem::directory_iterator(LISTS)) files += e.path().filename() != "(saving)abc123";
  EXPECT_EQ(files, 2u);
}

// A list file is read only when it is a regular file: a link is not followed to another file,
// a FIFO is not waited on (by name or in the listing of all lists); both are skipped like a
// file that cannot be opened.
TEST_F(Acls, APlantedListIsSkippedNotFollowedOrWaitedOn) {
  using quorix_test::Plant;
  const std::string elsewhere = "/var/quorix/elsewhere-acl";
  write_file(LISTS + "/kept", "a=1\n");
  for (Plant plant : quorix_test::kPlants) {
    quorix_test::plant(plant, LISTS + "/planted", elsewhere);
    // Gives the link's target real content; if the link were followed, "other" would show up in
    // the result.
    if (plant == Plant::link) write_file(elsewhere, "other=1\n");
    // The time limit turns a wait on a FIFO into a failure instead of a hang. The return code
    // tells where: 1 for the read by name, 2 for the listing.
    int rc = quorix_test::within_seconds(5, [] {
      if (!ACLS::list_acls("planted").empty()) return 1;
      const Value all = ACLS::list_acls();
      return all.size() == 1 && all.contains("kept") ? 0 : 2;
    });
    EXPECT_EQ(rc, 0) << name_of(plant);
  }
}

TEST_F(Acls, ListNamesThatCouldLeaveTheDirectoryAreRefused) {
  write_file("/var/quorix/secret", "x=1\n");
  write_file(LISTS + "/ok", "x=1\n");
  // The last name is given with its length so that the NUL inside survives; a C path would end
  // there and reach the existing list "ok".
  for (const std::string& bad :
       std::vector<std::string>{"", "a/b", "x(", "..", "../secret", "/var/quorix/secret", std::string("ok\0x", 4)}) {
    auto [ok, msg] = ACLS::save_acl_list({{"acllist", bad}, {"acl-all", "1"}});
    EXPECT_EQ(ok, 0) << bad;
    EXPECT_FALSE(msg.empty());
    if (!bad.empty()) {  // "" asks for every list
      EXPECT_TRUE(ACLS::list_acls(bad).empty()) << bad;
    }
  }
  EXPECT_EQ(slurp("/var/quorix/secret"), "x=1\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(LISTS), std::filesystem::directory_iterator()), 1);
}

TEST_F(Acls, ASaveThatCannotWriteLeavesTheOldList) {
  ASSERT_EQ(ACLS::save_acl_list({{"acllist", "keep"}, {"acl-ssl", "1"}}).first, 1);
  const std::string before = slurp(LISTS + "/keep");
  ASSERT_EQ(::chmod(LISTS.c_str(), 0555), 0);
  // Root ignores directory permissions; a read-only bind mount stops even root.
  ASSERT_EQ(std::system(("mount --bind " + LISTS + " " + LISTS + " && mount -o remount,bind,ro " + LISTS).c_str()), 0);
  // This save names no rights, so a successful write would turn ssl=1 into ssl=0 and show in the
  // comparison.
  EXPECT_EQ(ACLS::save_acl_list({{"acllist", "keep"}}).first, 0);
  EXPECT_EQ(slurp(LISTS + "/keep"), before);
}

TEST_F(Acls, RemovingRightsRewritesEveryList) {
  register_backup_component(true);
  // The component is configured, so each list is saved with 65 rights: the 64 of the catalogue and
  // software-backup. Removing two leaves the 63 expected below.
  ASSERT_EQ(ACLS::save_acl_list({{"acllist", "one"}, {"acl-ssl", "1"}, {"acl-software-backup", "1"}}).first, 1);
  ASSERT_EQ(ACLS::save_acl_list({{"acllist", "two"}, {"acl-passwd", "1"}}).first, 1);
  EXPECT_EQ(ACLS::remove_acls_from_lists({}), std::nullopt);
  // Each list had just one of the two rights switched on; the entries stored as 0 must go as well.
  EXPECT_EQ(ACLS::remove_acls_from_lists({"software-backup", "passwd"}), true);
  const Value lists = ACLS::list_acls();
  EXPECT_FALSE(lists["one"].contains("software-backup"));
  EXPECT_EQ(lists["one"]["ssl"], "1");
  EXPECT_FALSE(lists["two"].contains("passwd"));
  EXPECT_EQ(lists["two"].size(), 63u);
  // The removal reaches the defaults in memory too, not only the files.
  EXPECT_FALSE(ACLS::default_().contains("passwd"));
}

TEST_F(Acls, RemovingRightsWithoutListsDoesNothing) {
  // nullopt stands for nothing to do, as with the empty request above, and the directory must not
  // be created on the way.
  EXPECT_EQ(ACLS::remove_acls_from_lists({"ssl"}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(LISTS));
}

}  // namespace
