#include "Quorix/FileUtils/Attr.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace Quorix::FileUtils::Attr {

namespace {
Attributes from_fd(int fd) noexcept {
  Attributes a;
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    a.IMMUTABLE = flags & FS_IMMUTABLE_FL;
    a.APPEND_ONLY = flags & FS_APPEND_FL;
  }
  return a;
}
}  // namespace

Attributes get_file_or_fh_attributes(const std::string& path) noexcept {
  int saved = errno;
  Attributes a;
  if (path.find('\0') == std::string::npos) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      a = from_fd(fd);
      ::close(fd);
    }
  }
  errno = saved;
  return a;
}

Attributes get_file_or_fh_attributes(const FileHandle& fh) noexcept {
  int saved = errno;
  Attributes a = from_fd(fh.fileno());
  errno = saved;
  return a;
}

}  // namespace Quorix::FileUtils::Attr
