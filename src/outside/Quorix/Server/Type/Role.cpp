#include "Quorix/Server/Type/Role.hpp"

#include <sys/stat.h>

#include <string>

namespace Quorix::Server::Type::Role {

std::function<bool(std::string_view)>& _is_enabled_hook() {
  static std::function<bool(std::string_view)> hook;
  return hook;
}

bool is_enabled(std::string_view module) {
  if (auto& hook = _is_enabled_hook()) return hook(module);
  std::string_view name = module;
  if (name.starts_with(MODULE_PREFIX)) name.remove_prefix(MODULE_PREFIX.size());
  struct stat st;
  return ::stat((std::string(DISABLED_ROLES_DIR) + "/" + std::string(name)).c_str(), &st) != 0;
}

}  // namespace Quorix::Server::Type::Role
