#include "Quorix/Notify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Quorix/JSON/Encode.hpp"

namespace Quorix::Notify {

bool notification_class(const Value& args) {
  int saved_errno = errno;
  std::string line = JSON::Dump(args) + "\n";
  int fd = ::open(std::string(NOTIFICATION_SPOOL).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  errno = saved_errno;
  return ok;
}

}  // namespace Quorix::Notify
