// Quorix::Server::Type::Role::FileStorage (stand-in): the server role of storage of the accounts' files; see
// Quorix/Server/Type/Role.hpp for how a role tells whether it is switched on.
//
//   if (Quorix::Server::Type::Role::FileStorage::is_enabled()) ...
#pragma once

#include <string_view>

#include "Quorix/Server/Type/Role.hpp"

namespace Quorix::Server::Type::Role::FileStorage {

inline constexpr std::string_view MODULE = "Quorix::Server::Type::Role::FileStorage";

inline bool is_enabled() { return Role::is_enabled(MODULE); }

}  // namespace Quorix::Server::Type::Role::FileStorage
