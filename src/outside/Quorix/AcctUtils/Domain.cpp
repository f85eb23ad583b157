#include "Quorix/AcctUtils/Domain.hpp"

#include "Quorix/Config/HasQuUserFile.hpp"
#include "Quorix/Config/LoadQuUserFile/CurrentUser.hpp"

namespace Quorix::AcctUtils::Domain {

std::string getdomain(std::string_view user) {
  if (!Config::HasQuUserFile::has_readable_quuser_file(user)) return {};
  const Value data = Config::LoadQuUserFile::CurrentUser::load(user);
  const Value& dns = member(data, "DNS");
  return dns.is_string() ? dns.get<std::string>() : std::string();
}

}  // namespace Quorix::AcctUtils::Domain
