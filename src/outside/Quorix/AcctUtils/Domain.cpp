#include "Quorix/AcctUtils/Domain.hpp"

#include <fstream>

namespace Quorix::AcctUtils::Domain {

std::string getdomain(std::string_view user) {
  if (user.empty() || user == "." || user == ".." || user.find('/') != std::string_view::npos ||
      user.find('\0') != std::string_view::npos)
    return {};
  std::ifstream in(std::string(USERS_DIR) + "/" + std::string(user));
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("DNS=")) return line.substr(4);
  return {};
}

}  // namespace Quorix::AcctUtils::Domain
