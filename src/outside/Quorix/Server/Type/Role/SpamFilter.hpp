// Quorix::Server::Type::Role::SpamFilter (stand-in): the server role of spam filtering; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::SpamFilter::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::SpamFilter {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::SpamFilter";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::SpamFilter
