#include "Quorix/Server/Type/Change/Backend.hpp"

namespace Quorix::Server::Type::Change::Backend {

std::vector<std::string> get_role_service_subs(std::string_view role) {
  constexpr std::string_view prefix = "Quorix::Server::Type::Role::";
  if (role.starts_with(prefix)) role.remove_prefix(prefix.size());
  if (role == "Webmail") return {"webmail"};
  if (role == "CalendarContact") return {"calendars", "contacts"};
  if (role == "WebDisk") return {"webdisk"};
  if (role == "MailReceive") return {"mail"};
  return {};
}

}  // namespace Quorix::Server::Type::Change::Backend
