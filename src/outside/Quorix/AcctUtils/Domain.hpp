// Quorix::AcctUtils::Domain (stand-in for the product's module): the main domain of an account.
//
//   std::string domain = Quorix::AcctUtils::Domain::getdomain("bob");   // "" when unknown
//
// The stand-in takes the "DNS" member of the account's data file (see
// Quorix/Config/HasQuUserFile.hpp). An invalid name, an account without a data file and a file
// without that member give the empty text; nothing is thrown.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::AcctUtils::Domain {

std::string getdomain(std::string_view user);

}  // namespace Quorix::AcctUtils::Domain
