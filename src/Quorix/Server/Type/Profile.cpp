#include "Quorix/Server/Type/Profile.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

#include "Quorix/Server/Type/Change/Backend.hpp"
#include "Quorix/Server/Type/Profile/Descriptions.hpp"
#include "Quorix/Server/Type/Role.hpp"
#include "Quorix/Validate/AnyAllMatcher.hpp"

namespace Quorix::Server::Type::Profile {

namespace {

namespace C = Constants;

#define QUORIX_ROLE(name) "Quorix::Server::Type::Role::" #name
// The fixed role order.
constexpr std::array<const char*, 18> ROLES = {
    QUORIX_ROLE(MailReceive), QUORIX_ROLE(DNS),           QUORIX_ROLE(FileStorage), QUORIX_ROLE(FTP),
    QUORIX_ROLE(LiteSpeed),   QUORIX_ROLE(MailLocal),     QUORIX_ROLE(MailSend),    QUORIX_ROLE(Webmail),
    QUORIX_ROLE(SpamFilter),  QUORIX_ROLE(Reseller),      QUORIX_ROLE(MySQL),       QUORIX_ROLE(Postgres),
    QUORIX_ROLE(RegularQuorix), QUORIX_ROLE(Vaultkeep),   QUORIX_ROLE(CalendarContact), QUORIX_ROLE(WebDisk),
    QUORIX_ROLE(WebServer),   QUORIX_ROLE(MailRelay)};
#undef QUORIX_ROLE

// Roles by their place (1-based) in the fixed order.
Value roles(std::initializer_list<int> places) {
  Value out = Value::array();
  for (int p : places) out.push_back(ROLES[static_cast<std::size_t>(p - 1)]);
  return out;
}

// The six roles that every profile keeps.
constexpr std::initializer_list<int> COMMON = {5, 6, 7, 10, 13, 14};

Value with_common(std::initializer_list<int> places) {
  Value out = roles(places);
  for (const auto& r : roles(COMMON)) out.push_back(r);
  return out;
}

constexpr std::array<std::string_view, 2> DESCRIPTION_KEYS = {"name", "description"};

Value make_meta() {
  Value all = Value::array();
  for (const char* r : ROLES) all.push_back(r);
  return {
      {std::string(C::STANDARD), {{"enabled_roles", all}, {"experimental", 0}}},
      {std::string(C::MAILNODE),
       {{"enabled_roles", with_common({1, 8, 9, 18})}, {"optional_roles", roles({11, 12, 2, 15})}, {"experimental", 0}}},
      {std::string(C::DNSNODE),
       {{"enabled_roles", with_common({2})}, {"optional_roles", roles({11, 9})}, {"experimental", 0}}},
      {std::string(C::DATABASENODE),
       {{"enabled_roles", with_common({11})}, {"optional_roles", roles({12})}, {"experimental", 1}}},
  };
}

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

bool lists(const Value& list, std::string_view role) {
  const Value& l = list;
  if (!l.is_array()) return false;
  return std::any_of(l.begin(), l.end(), [&](const Value& r) { return r.is_string() && r.get_ref<const std::string&>() == role; });
}

std::vector<std::string> disabled_roles(const Value& entry) {
  std::vector<std::string> out;
  for (const char* r : ROLES)
    if (!lists(member(entry, "enabled_roles"), r) && !lists(member(entry, "optional_roles"), r)) out.emplace_back(r);
  return out;
}

}  // namespace

std::string get_current_profile() {
  if (current()) return *current();
  std::map<std::string, bool> asked;  // each role is asked at most once
  const auto enabled = [&asked](const std::string& role) {
    auto it = asked.find(role);
    if (it == asked.end()) it = asked.emplace(role, Role::load(role)()).first;
    return it->second;
  };
  for (const auto& [profile, entry] : meta().items()) {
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

bool current_profile_matches(const Value& names) {
  const std::string profile = get_current_profile();
  if (!names.is_array()) return text(names) == profile;
  return std::any_of(names.begin(), names.end(), [&](const Value& n) { return text(n) == profile; });
}

bool is_valid_for_profile(const Value& rule) {
  if (!rule.is_object()) return current_profile_matches(rule);
  if (!member(rule, "items").is_array())
    throw std::runtime_error("The profile rule needs a list of items: " + rule.dump());
  return Validate::AnyAllMatcher::match(rule, [](const Value& item) { return current_profile_matches(item); });
}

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
    const Value& texts = Descriptions::_META();
    for (auto& [profile, entry] : meta().items())
      for (const auto& [key, value] : member(texts, profile).items()) entry[key] = value;
    descriptions_merged() = true;
  }
  return meta();
}

std::optional<std::vector<std::string>> get_disabled_roles_for_profile(std::string_view profile) {
  auto off = disabled_roles(profile_entry(profile));
  if (off.empty()) return std::nullopt;
  return off;
}

std::vector<std::string> get_all_possible_roles() { return {ROLES.begin(), ROLES.end()}; }

std::vector<std::string> get_service_subdomains_for_profile(std::string_view profile) {
  const Value& entry = profile_entry(profile);
  std::vector<std::string> out;
  for (const char* key : {"enabled_roles", "optional_roles"})
    for (const auto& role : member(entry, key))
      for (auto& sub : Change::Backend::get_role_service_subs(text(role))) out.push_back(std::move(sub));
  return out;
}

void _reset_cache() { current().reset(); }

}  // namespace Quorix::Server::Type::Profile
