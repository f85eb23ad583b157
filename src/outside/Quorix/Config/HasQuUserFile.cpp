#include "Quorix/Config/HasQuUserFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "Quorix/KeepErrno.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::Config::HasQuUserFile {

bool is_valid_account_name(std::string_view user) noexcept {
  if (user.empty() || user.size() > 32 || user[0] == '.' || user[0] == '-') return false;
  for (char c : user)
    if (!(Text::is_word(c) || c == '-' || c == '.')) return false;
  return true;
}

std::optional<std::string> quuser_file_path(std::string_view user) {
  if (!is_valid_account_name(user)) return std::nullopt;
  return std::string(QUUSER_DIR) + "/" + std::string(user);
}

bool has_readable_quuser_file(std::string_view user) {
  auto path = quuser_file_path(user);
  if (!path) return false;
  KeepErrno keep;
  struct stat st;
  return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path->c_str(), R_OK) == 0;
}

}  // namespace Quorix::Config::HasQuUserFile
