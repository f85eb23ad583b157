// Quorix::Server::Type::Role::Reseller (stand-in): the server role of reseller accounts; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::Reseller::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::Reseller {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::Reseller";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::Reseller
