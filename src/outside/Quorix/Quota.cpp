#include "Quorix/Quota.hpp"

#include "Quorix/Config/HasQuUserFile.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadFile.hpp"

namespace Quorix::Quota {

Answer query(std::string_view account) {
  Answer none{std::string(QUOTA_NOT_ENABLED_STRING), {}, {}};
  if (!Config::HasQuUserFile::is_valid_account_name(account)) return none;
  KeepErrno keep;
  std::string line;
  try {
    line = LoadFile::loadfile(std::string(QUOTA_DIR) + "/" + std::string(account));
  } catch (const std::exception&) {
    return none;
  }
  line = line.substr(0, line.find('\n'));
  auto word = [&](std::size_t& pos) {
    std::size_t b = line.find_first_not_of(" \t\r", pos);
    if (b == std::string::npos) return pos = line.size(), std::string();
    std::size_t e = line.find_first_of(" \t\r", b);
    if (e == std::string::npos) e = line.size();
    pos = e;
    return line.substr(b, e - b);
  };
  std::size_t pos = 0;
  Answer a{std::string(QUOTA_OK_STRING), {}, {}};
  a.limit = word(pos);
  a.left = word(pos);
  return a;
}

}  // namespace Quorix::Quota
