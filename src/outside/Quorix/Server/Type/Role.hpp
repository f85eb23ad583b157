// Quorix::Server::Type::Role (stand-in): the optional server roles and whether each is switched
// on. A role is a module "Quorix::Server::Type::Role::<Name>" with is_enabled.
//
//   auto is_enabled = Quorix::Server::Type::Role::load("Quorix::Server::Type::Role::DNS");
//   if (is_enabled()) ...
//
// A role is on unless the marker file DISABLED_ROLES_DIR/<Name> exists. load throws
// Exception::ModuleLoadFailure for a name that is no role. _is_enabled_hook() replaces the
// answer of every role (tools and tests); it may throw, as a broken role module would.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Quorix::Server::Type::Role {

inline constexpr std::string_view MODULE_PREFIX = "Quorix::Server::Type::Role::";
inline constexpr std::string_view DISABLED_ROLES_DIR = "/var/quorix/server_roles/disabled";

using IsEnabled = std::function<bool()>;

// The role module's is_enabled.
IsEnabled load(std::string_view module);

// When set, answers is_enabled for every role, given its module name.
std::function<bool(std::string_view module)>& _is_enabled_hook();

}  // namespace Quorix::Server::Type::Role
