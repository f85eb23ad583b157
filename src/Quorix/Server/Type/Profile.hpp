// Quorix::Server::Type::Profile: the server's profile (a standard server or a specialised node),
// worked out from which optional server roles are switched on.
//
//   std::string p = Quorix::Server::Type::Profile::get_current_profile();   // "DNSNODE", ...
//   if (Quorix::Server::Type::Profile::current_profile_matches({"MAILNODE", "STANDARD"})) ...
//   Quorix::Server::Type::Profile::is_valid_for_profile({{"match", "any"}, {"items", {...}}});
//
// The profile table (get_meta) maps a profile name to {enabled_roles, optional_roles,
// experimental}; roles are module names ("Quorix::Server::Type::Role::DNS"). A node profile
// applies when every role it enables is on and every role it neither enables nor makes
// optional is off; otherwise the server is STANDARD. The answer is remembered until
// _reset_cache.
//
// Errors: a role that fails to load or to answer makes get_current_profile throw (nothing is
// remembered then); an unknown profile name or a malformed rule is a plain error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/Server/Type/Profile/Constants.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Server::Type::Profile {

std::string get_current_profile();
// names: one profile name, or a list of them.
bool current_profile_matches(const Value& names);
// A rule that is not a map is a name or list for current_profile_matches; a map is an any/all
// rule over such items.
bool is_valid_for_profile(const Value& rule);

// The profile table itself (without display texts).
Value& get_meta();
// The profile table with each profile's display texts (name, description) merged in.
Value& get_meta_with_descriptions();

// The profile's disabled roles in the fixed role order, or nullopt when there are none.
std::optional<std::vector<std::string>> get_disabled_roles_for_profile(std::string_view profile);
// The 18 roles in their fixed order.
std::vector<std::string> get_all_possible_roles();
// The service subdomains of the profile's enabled, then optional, roles.
std::vector<std::string> get_service_subdomains_for_profile(std::string_view profile);

void _reset_cache();

}  // namespace Quorix::Server::Type::Profile
