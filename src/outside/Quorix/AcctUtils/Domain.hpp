// Quorix::AcctUtils::Domain (stand-in for the product's module): the main domain of an account.
//
//   std::string domain = Quorix::AcctUtils::Domain::getdomain("bob");   // "" when unknown
//
// The stand-in reads the account's file USERS_DIR/<user>, whose line "DNS=<domain>" names the
// main domain. A user name that could leave the directory, a missing or unreadable file and a
// file without that line all give the empty text; nothing is thrown.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::AcctUtils::Domain {

inline constexpr std::string_view USERS_DIR = "/var/quorix/users";

std::string getdomain(std::string_view user);

}  // namespace Quorix::AcctUtils::Domain
