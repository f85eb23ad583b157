// Quorix::user (stand-in): the name of the account the process works for. The product sets it
// when it loads the account; here it is the authenticated user of the request (REMOTE_USER),
// read on first use, and "root" when there is none.
//
//   Quorix::Value data = load(Quorix::user());
#pragma once

#include <string>

namespace Quorix {

std::string& user();

}  // namespace Quorix
