// Quorix::Server::Type::Role (stand-in): what the optional server roles have in common. Each
// role is a module of its own, "Quorix::Server::Type::Role::<Name>" (Role/<Name>.hpp), with
// is_enabled; the server-profile code loads a role's module by its name before it asks.
//
//   if (Quorix::Server::Type::Role::DNS::is_enabled()) ...      // Role/DNS.hpp
//
// A role is on unless the marker file DISABLED_ROLES_DIR/<Name> exists. _is_enabled_hook()
// replaces the answer of every role (tools and tests); it may throw, as a broken role module
// would.
#pragma once

#include <functional>
#include <string_view>

namespace Quorix::Server::Type::Role {

inline constexpr std::string_view MODULE_PREFIX = "Quorix::Server::Type::Role::";
inline constexpr std::string_view DISABLED_ROLES_DIR = "/var/quorix/server_roles/disabled";

// The answer of the role module named so.
bool is_enabled(std::string_view module);

// When set, answers is_enabled for every role, given its module name.
std::function<bool(std::string_view module)>& _is_enabled_hook();

}  // namespace Quorix::Server::Type::Role
