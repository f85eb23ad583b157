#include "Quorix/Config/LoadQuUserFile/CurrentUser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "Quorix/Config/HasQuUserFile.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/JSON.hpp"
#include "Quorix/KeepErrno.hpp"

namespace Quorix::Config::LoadQuUserFile::CurrentUser {

Value load(std::string_view user) {
  auto path = HasQuUserFile::quuser_file_path(user);
  if (!path) return Value::object();
  KeepErrno keep;
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Value::object();
  Value data;
  try {
    data = JSON::LoadFile(fd, *path);
  } catch (const std::exception& e) {
    Debug::log_warn("The account data of “" + std::string(user) +
                    "” could not be read: " + Exception::get_string_no_id(e));
  }
  ::close(fd);
  if (!data.is_object()) {
    if (!data.is_null()) Debug::log_warn("The account data of “" + std::string(user) + "” is not a map.");
    return Value::object();
  }
  return data;
}

}  // namespace Quorix::Config::LoadQuUserFile::CurrentUser
