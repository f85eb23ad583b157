/*
 * Checks how the server's profile is worked out from the roles that are switched on, and how
 * profile rules and tables answer. on_only() installs a hook that replies for the roles and counts
 * the questions, and clears the remembered profile so that detection runs again. Other tests leave
 * the hook out and use marker files, or register role modules that fail to load. A detected
 * profile is remembered until the cache is reset, so the order of switching roles, resetting and
 * asking matters.
 */
#include "Quorix/Server/Type/Profile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "Quorix/Exception.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Server/Type/Role.hpp"
#include "Quorix/Server/Type/Role/DNS.hpp"
#include "Quorix/Server/Type/Role/MailRelay.hpp"

namespace {

using Quorix::Value;
namespace Profile = Quorix::Server::Type::Profile;
namespace Role = Quorix::Server::Type::Role;

// Turns a short role name into the full module name that the hook, the loader and the profile
// tables use.
std::string role(const char* name) { return std::string(Role::MODULE_PREFIX) + name; }

// These are on in every on_only() call, so the cases need to list just the roles that tell the
// profiles apart.
const std::vector<const char*> COMMON = {"LiteSpeed", "Vaultkeep",     "Reseller",
                                         "MailSend",  "RegularQuorix", "MailLocal"};

// Switches on exactly the given roles (plus the common ones) and counts the questions.
std::map<std::string, int>& on_only(std::vector<const char*> names) {
  // Static, because the hook outlives this call and its lambda captures nothing. The returned
  // reference stays valid too, but the next call empties the counts behind it.
  static std::map<std::string, int> asked;
  static std::set<std::string> on;
  asked.clear();
  on.clear();
  for (const char* n : names) on.insert(role(n));
  for (const char* n : COMMON) on.insert(role(n));
  Role::_is_enabled_hook() = [](std::string_view m) {
    ++asked[std::string(m)];
    return on.count(std::string(m)) > 0;
  };
  // Without this the profile detected for the previous set of roles would be returned and the hook
  // would not be asked.
  Profile::_reset_cache();
  return asked;
}

TEST(Profile, DetectsEachProfile) {
  // The cases show two kinds of limit. DNS with MySQL is still DNSNODE, but DNS with MailReceive
  // falls back to STANDARD. A mail set without MailRelay is STANDARD as well, because a required
  // role is missing, while further database and DNS roles do not disturb MAILNODE.
  struct Case {
    std::vector<const char*> on;
    const char* profile;
  } cases[] = {
      {{"DNS"}, "DNSNODE"},
      {{"DNS", "SpamFilter"}, "DNSNODE"},
      {{"DNS", "MySQL"}, "DNSNODE"},
      {{"DNS", "MailReceive"}, "STANDARD"},
      {{"MailReceive", "Webmail", "SpamFilter", "MailRelay"}, "MAILNODE"},
      {{"MailReceive", "Webmail", "SpamFilter", "MailRelay", "DNS", "MySQL", "Postgres", "CalendarContact"},
       "MAILNODE"},
      {{"MailReceive", "Webmail", "SpamFilter"}, "STANDARD"},
      {{"MySQL"}, "DATABASENODE"},
      {{"MySQL", "Postgres"}, "DATABASENODE"},
      {{"MySQL", "WebServer"}, "STANDARD"},
      {{}, "STANDARD"},
  };
  for (const auto& c : cases) {
    auto& asked = on_only(c.on);
    EXPECT_EQ(Profile::get_current_profile(), c.profile) << c.profile;
    // The profiles share roles, yet a role may be asked just once per detection. Roles that were
    // never asked do not appear in the map and are not checked.
    for (const auto& [m, n] : asked) EXPECT_EQ(n, 1) << m;
  }
}

TEST(Profile, AllRolesOnIsStandardAndTheAnswerIsRemembered) {
  // Without markers every role is on.
  EXPECT_EQ(Profile::get_current_profile(), "STANDARD");
  std::filesystem::create_directories(Role::DISABLED_ROLES_DIR);
  // An empty file named after a role switches that role off; its presence counts, not its content.
  // With these eleven off, DNS stays on and DNSNODE fits.
  for (const char* r : {"MailReceive", "FileStorage", "FTP", "Webmail", "SpamFilter", "MySQL", "Postgres",
                        "CalendarContact", "WebDisk", "WebServer", "MailRelay"})
    std::ofstream(std::string(Role::DISABLED_ROLES_DIR) + "/" + r) << "";
  EXPECT_EQ(Profile::get_current_profile(), "STANDARD");  // remembered
  Profile::_reset_cache();
  EXPECT_EQ(Profile::get_current_profile(), "DNSNODE");
  EXPECT_TRUE(Profile::current_profile_matches("DNSNODE"));
  // A list matches when any one of its profiles is the current one.
  EXPECT_TRUE(Profile::current_profile_matches(Value{"MAILNODE", "DNSNODE"}));
  EXPECT_FALSE(Profile::current_profile_matches("MAILNODE"));
}

TEST(Profile, ARoleThatFailsMakesDetectionFail) {
  // The error must come through to the caller; treating a failing role as switched off could yield
  // a wrong profile without notice.
  Role::_is_enabled_hook() = [](std::string_view) -> bool { throw std::runtime_error("role broke"); };
  EXPECT_THROW(Profile::get_current_profile(), std::runtime_error);
  on_only({"DNS"});
  EXPECT_EQ(Profile::get_current_profile(), "DNSNODE");  // nothing was remembered
}

// Each role is a module of its own, loaded by its name before it is asked; one that cannot be
// loaded makes the detection fail, and nothing is remembered.
TEST(Profile, RolesAreLoadedAsModulesByTheirNames) {
  // The registered loader throws, standing for a role module that breaks while being loaded. It
  // has to be in place before the detection asks for the role.
  Quorix::LoadModule::register_module(role("MailReceive"),
                                      [](const auto&) { throw std::runtime_error("broken role"); });
  on_only({"DNS"});
  try {
    Profile::get_current_profile();
    // Records the failure without leaving the test, so the working module is still registered
    // below.
    ADD_FAILURE() << "no error";
  } catch (const Quorix::Exception::ModuleLoadFailure& e) {
    // The exception carries both the module's name and the text of the original error, so the
    // cause is not lost in the wrapping.
    EXPECT_EQ(e.get("module"), role("MailReceive"));
    EXPECT_NE(Quorix::text(e.get("error")).find("broken role"), std::string::npos);
  }
  // Registering the name again replaces the broken loader. That the next detection succeeds shows
  // that the failed load was not remembered.
  Quorix::LoadModule::register_module(role("MailReceive"));
  auto& asked = on_only({"DNS"});
  EXPECT_EQ(Profile::get_current_profile(), "DNSNODE");
  // A role that was asked but not loaded would mean that the hook was reached without going
  // through the loader.
  for (const auto& [module, n] : asked) EXPECT_TRUE(Quorix::LoadModule::module_is_loaded(module)) << module;
  EXPECT_TRUE(Quorix::LoadModule::module_is_loaded(role("DNS")));
  // Without the hook each module answers from its own marker file.
  Role::_is_enabled_hook() = nullptr;
  EXPECT_TRUE(Role::DNS::is_enabled());
  std::filesystem::create_directories(Role::DISABLED_ROLES_DIR);
  // The answer changes as soon as the marker exists, without any reset: the profile is remembered,
  // the state of a single role is not. The marker for DNS leaves MailRelay alone.
  std::ofstream(std::string(Role::DISABLED_ROLES_DIR) + "/DNS") << "";
  EXPECT_FALSE(Role::DNS::is_enabled());
  EXPECT_TRUE(Role::MailRelay::is_enabled());
}

TEST(Profile, RulesAndMatching) {
  on_only({"MailReceive", "Webmail", "SpamFilter", "MailRelay"});
  EXPECT_TRUE(Profile::is_valid_for_profile("MAILNODE"));
  EXPECT_TRUE(Profile::is_valid_for_profile(Value{"DNSNODE", "MAILNODE"}));
  EXPECT_TRUE(Profile::is_valid_for_profile({{"match", "any"}, {"items", {"DNSNODE", "MAILNODE"}}}));
  // A server has one profile at a time, so "all" over two different profiles cannot hold.
  EXPECT_FALSE(Profile::is_valid_for_profile({{"match", "all"}, {"items", {"DNSNODE", "MAILNODE"}}}));
  // Rules may be nested. The inner one gives no "match" and still holds with one of its two items
  // fitting, so "any" is the default.
  EXPECT_TRUE(Profile::is_valid_for_profile(
      {{"match", "all"}, {"items", {"MAILNODE", {{"items", {"STANDARD", "MAILNODE"}}}}}}));
  // Malformed rules are errors rather than "not valid": the first has no items, the second gives a
  // text where a list is needed.
  EXPECT_THROW(Profile::is_valid_for_profile({{"match", "any"}}), std::runtime_error);
  EXPECT_THROW(Profile::is_valid_for_profile({{"items", "MAILNODE"}}), std::runtime_error);
}

TEST(Profile, TableAndDisabledRoles) {
  EXPECT_EQ(Profile::get_all_possible_roles().size(), 18u);
  // No value, as opposed to an empty list: STANDARD has no set of disabled roles, while an unknown
  // profile name throws.
  EXPECT_EQ(Profile::get_disabled_roles_for_profile("STANDARD"), std::nullopt);
  EXPECT_EQ(Profile::get_disabled_roles_for_profile("DATABASENODE")->size(), 10u);
  EXPECT_EQ(Profile::get_disabled_roles_for_profile("DNSNODE")->size(), 9u);
  // The comparison includes the order, so the table's sequence is part of what callers get.
  EXPECT_EQ(*Profile::get_disabled_roles_for_profile("MAILNODE"),
            (std::vector<std::string>{role("FileStorage"), role("FTP"), role("WebDisk"), role("WebServer")}));
  EXPECT_THROW(Profile::get_disabled_roles_for_profile("NOSUCH"), std::runtime_error);
  EXPECT_THROW(Profile::get_service_subdomains_for_profile("NOSUCH"), std::runtime_error);
  EXPECT_EQ(Profile::get_service_subdomains_for_profile("MAILNODE"),
            (std::vector<std::string>{"mail", "webmail", "calendars", "contacts"}));
  EXPECT_FALSE(Profile::get_meta()["STANDARD"].contains("optional_roles"));
  EXPECT_EQ(Profile::get_meta()["DATABASENODE"]["experimental"], 1);
  EXPECT_EQ(Profile::Constants::PROFILE_CHILD_WORKLOADS()["MAILNODE"].size(), 1u);
}

TEST(Profile, DescriptionsComeAndGo) {
  // A copy, not a reference: it must keep the state from before the descriptions are added, or the
  // last comparison would compare the table with itself.
  const Value plain = Profile::get_meta();
  // This one is a reference, so its contents are checked before get_meta() is called again.
  const Value& described = Profile::get_meta_with_descriptions();
  EXPECT_TRUE(described["DNSNODE"].contains("name"));
  EXPECT_TRUE(described["DNSNODE"].contains("description"));
  EXPECT_EQ(Profile::get_meta(), plain);
}

}  // namespace
