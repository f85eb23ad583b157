// Quorix::Reseller (stand-in): the stored privileges of resellers.
//
//   Quorix::Value privs = Quorix::Reseller::get_one_reseller_privs("bob");   // {"list-accts": 1}
//
// The privileges live in RESELLERS_FILE, one reseller per line: "name:right,right,...". A user
// without a line, or a file that is missing or unreadable, has no privileges (an empty map).
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Reseller {

inline constexpr std::string_view RESELLERS_FILE = "/var/quorix/resellers";

// Right name to 1 for every privilege stored for the user.
Value get_one_reseller_privs(std::string_view user);

}  // namespace Quorix::Reseller
