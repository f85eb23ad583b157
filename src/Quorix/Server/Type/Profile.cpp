/*
 * Works out which server profile the enabled roles amount to, and answers questions about profiles
 * from one table. The table names roles by their place in the fixed role list and is built on
 * first use. Detection compares it with what the role modules report and remembers the result
 * until _reset_cache. The two metadata accessors return the same shared table, adding or removing
 * the description texts as needed, so a reference obtained from one shows the effect of a later
 * call to the other.
 */
#include "Quorix/Server/Type/Profile.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "Quorix/Server/Type/Change/Backend.hpp"
#include "Quorix/Server/Type/Profile/Descriptions.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Server/Type/Role.hpp"
#include "Quorix/Server/Type/Role/CalendarContact.hpp"
#include "Quorix/Server/Type/Role/DNS.hpp"
#include "Quorix/Server/Type/Role/FTP.hpp"
#include "Quorix/Server/Type/Role/FileStorage.hpp"
#include "Quorix/Server/Type/Role/LiteSpeed.hpp"
#include "Quorix/Server/Type/Role/MailLocal.hpp"
#include "Quorix/Server/Type/Role/MailReceive.hpp"
#include "Quorix/Server/Type/Role/MailRelay.hpp"
#include "Quorix/Server/Type/Role/MailSend.hpp"
#include "Quorix/Server/Type/Role/MySQL.hpp"
#include "Quorix/Server/Type/Role/Postgres.hpp"
#include "Quorix/Server/Type/Role/RegularQuorix.hpp"
#include "Quorix/Server/Type/Role/Reseller.hpp"
#include "Quorix/Server/Type/Role/SpamFilter.hpp"
#include "Quorix/Server/Type/Role/Vaultkeep.hpp"
#include "Quorix/Server/Type/Role/WebDisk.hpp"
#include "Quorix/Server/Type/Role/WebServer.hpp"
#include "Quorix/Server/Type/Role/Webmail.hpp"
#include "Quorix/Validate/AnyAllMatcher.hpp"

namespace Quorix::Server::Type::Profile {

namespace {

namespace C = Constants;

// One role module: its name and its is_enabled.
struct RoleModule {
  const char* name;
  bool (*is_enabled)();
};

// Builds the module name and the function pointer from one token, so the two cannot drift apart:
// QUORIX_ROLE(DNS) yields "Quorix::Server::Type::Role::DNS" and Role::DNS::is_enabled.
#define QUORIX_ROLE(name) \
  RoleModule { "Quorix::Server::Type::Role::" #name, &Role::name::is_enabled }
// The fixed role order.
constexpr std::array<RoleModule, 18> ROLES = {
    QUORIX_ROLE(MailReceive),   QUORIX_ROLE(DNS),       QUORIX_ROLE(FileStorage),     QUORIX_ROLE(FTP),
    QUORIX_ROLE(LiteSpeed),     QUORIX_ROLE(MailLocal), QUORIX_ROLE(MailSend),        QUORIX_ROLE(Webmail),
    QUORIX_ROLE(SpamFilter),    QUORIX_ROLE(Reseller),  QUORIX_ROLE(MySQL),           QUORIX_ROLE(Postgres),
    QUORIX_ROLE(RegularQuorix), QUORIX_ROLE(Vaultkeep), QUORIX_ROLE(CalendarContact), QUORIX_ROLE(WebDisk),
    QUORIX_ROLE(WebServer),     QUORIX_ROLE(MailRelay)};
#undef QUORIX_ROLE

// Loads the role's module (its name must be one of the program's modules, and its set-up must
// succeed) and asks it.
bool ask_role(const std::string& role) {
  // Only names from the fixed list get as far as the loader; others end in the error below. The
  // module is loaded before is_enabled is called, so a failed load prevents the question.
  for (const auto& r : ROLES) {
    if (role != r.name) continue;
    LoadModule::load_code_module(role);
    return r.is_enabled();
  }
  throw std::runtime_error("“" + role + "” is not a server role.");
}

// Roles by their place (1-based) in the fixed order.
Value roles(std::initializer_list<int> places) {
  // Place 1 is ROLES[0], MailReceive, and place 18 is MailRelay. The index is not checked, so
  // places must stay within 1 to 18, and reordering ROLES would silently change the profiles built
  // from these numbers.
  Value out = Value::array();
  for (int p : places) out.push_back(ROLES[static_cast<std::size_t>(p - 1)].name);
  return out;
}

// The six roles that every profile keeps.
constexpr std::initializer_list<int> COMMON = {5, 6, 7, 10, 13, 14};

// Puts the profile's own roles first and the common ones after them, which is also the order in
// which detection asks them. Nothing removes repeats, so the places given should not include any
// from COMMON.
Value with_common(std::initializer_list<int> places) {
  Value out = roles(places);
  for (const auto& r : roles(COMMON)) out.push_back(r);
  return out;
}

// Must name every key that the description texts add, because get_meta removes exactly these.
constexpr std::array<std::string_view, 2> DESCRIPTION_KEYS = {"name", "description"};

// A role that a profile lists as neither enabled nor optional counts as disabled for it. DNSNODE
// enables 1 + 6 = 7 roles and allows 2 more, which leaves 9 of the 18 disabled; STANDARD enables
// all of them and so disables none.
Value make_meta() {
  Value all = Value::array();
  for (const auto& r : ROLES) all.push_back(r.name);
  return {
      {std::string(C::STANDARD), {{"enabled_roles", all}, {"experimental", 0}}},
      {std::string(C::MAILNODE),
       {{"enabled_roles", with_common({1, 8, 9, 18})},
        {"optional_roles", roles({11, 12, 2, 15})},
        {"experimental", 0}}},
      {std::string(C::DNSNODE),
       {{"enabled_roles", with_common({2})}, {"optional_roles", roles({11, 9})}, {"experimental", 0}}},
      {std::string(C::DATABASENODE),
       {{"enabled_roles", with_common({11})}, {"optional_roles", roles({12})}, {"experimental", 1}}},
  };
}

// The one mutable table, shared by every function here and by callers through the references they
// are given.
Value& meta() {
  static Value m = make_meta();
  return m;
}
bool& descriptions_merged() {
  static bool flag = false;
  return flag;
}
std::optional<std::string>& current() {
  static std::optional<std::string> p;
  return p;
}

const Value& profile_entry(std::string_view profile) {
  const Value& entry = member(meta(), profile);
  if (!entry.is_object()) throw std::runtime_error("The server profile “" + std::string(profile) + "” does not exist.");
  return entry;
}

// Anything that is not an array lists nothing, which covers a profile such as STANDARD that has no
// optional_roles.
bool lists(const Value& list, std::string_view role) {
  const Value& l = list;
  if (!l.is_array()) return false;
  return std::any_of(l.begin(), l.end(),
                     [&](const Value& r) { return r.is_string() && r.get_ref<const std::string&>() == role; });
}

std::vector<std::string> disabled_roles(const Value& entry) {
  std::vector<std::string> out;
  for (const auto& r : ROLES)
    if (!lists(member(entry, "enabled_roles"), r.name) && !lists(member(entry, "optional_roles"), r.name))
      out.emplace_back(r.name);
  return out;
}

}  // namespace

// A profile fits when none of its disabled roles is on and all of its enabled roles are; optional
// roles are not looked at, so either state is accepted. A server with DNS and the common roles on
// is no DNSNODE if WebServer is on too. The first fit wins. If asking a role throws, nothing is
// remembered and the next call starts again.
std::string get_current_profile() {
  if (current()) return *current();
  std::map<std::string, bool> asked;  // each role is asked at most once
  const auto enabled = [&asked](const std::string& role) {
    auto it = asked.find(role);
    if (it == asked.end()) it = asked.emplace(role, ask_role(role)).first;
    return it->second;
  };
  for (const auto& [profile, entry] : meta().items()) {
    // STANDARD is the fallback and is never tested, so a server that fits no other profile gets it
    // even when some roles are off.
    if (profile == C::STANDARD) continue;
    const auto off = disabled_roles(entry);
    if (std::any_of(off.begin(), off.end(), enabled)) continue;
    bool all_on = true;
    for (const auto& r : member(entry, "enabled_roles"))
      if (!enabled(text(r))) {
        all_on = false;
        break;
      }
    if (!all_on) continue;
    current() = profile;
    return profile;
  }
  current() = std::string(C::STANDARD);
  return *current();
}

// Takes one name or a list of names; an empty list matches nothing.
bool current_profile_matches(const Value& names) {
  const std::string profile = get_current_profile();
  if (!names.is_array()) return text(names) == profile;
  return std::any_of(names.begin(), names.end(), [&](const Value& n) { return text(n) == profile; });
}

// A rule that is not a map is treated as a name or list of names. In a map, each item is judged by
// current_profile_matches, so an item may itself be a list.
bool is_valid_for_profile(const Value& rule) {
  if (!rule.is_object()) return current_profile_matches(rule);
  if (!member(rule, "items").is_array())
    throw std::runtime_error("The profile rule needs a list of items: " + rule.dump());
  return Validate::AnyAllMatcher::match(rule, [](const Value& item) { return current_profile_matches(item); });
}

// Removes the description texts that an earlier get_meta_with_descriptions merged in; without such
// a merge the table is returned untouched.
Value& get_meta() {
  if (descriptions_merged()) {
    for (auto& [profile, entry] : meta().items())
      for (auto key : DESCRIPTION_KEYS) entry.erase(std::string(key));
    descriptions_merged() = false;
  }
  return meta();
}

Value& get_meta_with_descriptions() {
  if (!descriptions_merged()) {
    const Value& texts = Descriptions::META_();
    for (auto& [profile, entry] : meta().items())
      for (const auto& [key, value] : member(texts, profile).items()) entry[key] = value;
    // Set last, so a merge that throws halfway is done again on the next call.
    descriptions_merged() = true;
  }
  return meta();
}

// Returns no value, not an empty list, when nothing is disabled, as for STANDARD. An unknown
// profile throws.
std::optional<std::vector<std::string>> get_disabled_roles_for_profile(std::string_view profile) {
  auto off = disabled_roles(profile_entry(profile));
  if (off.empty()) return std::nullopt;
  return off;
}

std::vector<std::string> get_all_possible_roles() {
  std::vector<std::string> out;
  for (const auto& r : ROLES) out.emplace_back(r.name);
  return out;
}

// Lists the subdomains of enabled roles before those of optional ones. A subdomain that two roles
// share appears twice.
std::vector<std::string> get_service_subdomains_for_profile(std::string_view profile) {
  const Value& entry = profile_entry(profile);
  std::vector<std::string> out;
  for (const char* key : {"enabled_roles", "optional_roles"})
    for (const auto& role : member(entry, key))
      for (auto& sub : Change::Backend::get_role_service_subs(text(role))) out.push_back(std::move(sub));
  return out;
}

// Forgets only the detected profile; the table and any merged descriptions stay.
void _reset_cache() { current().reset(); }

}  // namespace Quorix::Server::Type::Profile
