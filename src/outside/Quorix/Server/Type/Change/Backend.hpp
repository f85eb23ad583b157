// Quorix::Server::Type::Change::Backend (stand-in): the service subdomains that a server role
// brings (for example "webmail" for the webmail role). A role without any gives an empty list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Quorix::Server::Type::Change::Backend {

std::vector<std::string> get_role_service_subs(std::string_view role);

}  // namespace Quorix::Server::Type::Change::Backend
