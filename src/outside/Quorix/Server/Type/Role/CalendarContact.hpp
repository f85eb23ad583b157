// Quorix::Server::Type::Role::CalendarContact (stand-in): the server role of calendars and contacts; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::CalendarContact::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::CalendarContact {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::CalendarContact";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::CalendarContact
