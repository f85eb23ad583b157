#include "Quorix/Server/Type/Role.hpp"

#include <sys/stat.h>

#include <array>

#include "Quorix/Exception.hpp"

namespace Quorix::Server::Type::Role {

namespace {
constexpr std::array<std::string_view, 18> KNOWN = {
    "MailReceive", "DNS",      "FileStorage", "FTP",           "LiteSpeed", "MailLocal",
    "MailSend",    "Webmail",  "SpamFilter",  "Reseller",      "MySQL",     "Postgres",
    "RegularQuorix", "Vaultkeep", "CalendarContact", "WebDisk", "WebServer", "MailRelay"};
}  // namespace

std::function<bool(std::string_view)>& _is_enabled_hook() {
  static std::function<bool(std::string_view)> hook;
  return hook;
}

IsEnabled load(std::string_view module) {
  std::string_view name = module;
  if (name.starts_with(MODULE_PREFIX)) name.remove_prefix(MODULE_PREFIX.size());
  bool known = false;
  for (auto k : KNOWN) known = known || k == name;
  if (!module.starts_with(MODULE_PREFIX) || !known)
    throw Exception::ModuleLoadFailure("The system failed to load the module “[_1]”.", {std::string(module)},
                                       {{"module", std::string(module)}});
  return [module = std::string(module), name = std::string(name)] {
    if (auto& hook = _is_enabled_hook()) return hook(module);
    struct stat st;
    return ::stat((std::string(DISABLED_ROLES_DIR) + "/" + name).c_str(), &st) != 0;
  };
}

}  // namespace Quorix::Server::Type::Role
