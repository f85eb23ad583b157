// Quorix::Server::Type::Role::RegularQuorix (stand-in): the server role of the standard hosting product; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::RegularQuorix::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::RegularQuorix {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::RegularQuorix";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::RegularQuorix
