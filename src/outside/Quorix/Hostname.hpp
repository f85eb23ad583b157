// Quorix::Hostname (stand-in for the product's module): this server's host name.
//
//   std::string host = Quorix::Hostname::gethostname();   // "" when none can be found
//
// Answers what Quorix::Sys::Hostname finds (see there); never throws.
#pragma once

#include <string>

namespace Quorix::Hostname {

std::string gethostname();

}  // namespace Quorix::Hostname
