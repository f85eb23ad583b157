#include "Quorix/FileUtils/Write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "Quorix/Exception.hpp"

namespace Quorix::FileUtils::Write {

namespace {

[[noreturn]] void fail(const std::string& path, const char* what, int err) {
  throw Exception::IO("The system could not write the file “[_1]” ([_2]): [_3]", {path, what, std::strerror(err)},
                      {{"path", path}, {"error", std::strerror(err)}});
}

}  // namespace

void overwrite(const std::string& path, std::string_view content, mode_t mode) {
  std::random_device rd;
  std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(rd());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (fd < 0) fail(path, "open", errno);
  auto abandon = [&](const char* what) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    fail(path, what, err);
  };
  if (::fchmod(fd, mode & 07777) != 0) abandon("chmod");
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abandon("write");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) abandon("fsync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    fail(path, "close", err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    fail(path, "rename", err);
  }
}

}  // namespace Quorix::FileUtils::Write
