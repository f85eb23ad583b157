// Quorix::Server::Type::Role::MailReceive (stand-in): the server role of receiving mail for the server's domains; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::MailReceive::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::MailReceive {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::MailReceive";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::MailReceive
