#include "Quorix/FileUtils/Open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "Quorix/Fcntl.hpp"

namespace Quorix::FileUtils::Open {

bool sysopen_with_real_perms(FileHandle& slot, const std::string& path, int flags, std::optional<mode_t> permissions) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  int fd, err;
  if (permissions) {
    mode_t perms = *permissions & 0777;
    // The mask is set and put back here rather than by a Quorix::Umask guard: the logger opens
    // its files through this function, and the guard warns through the logger. Nothing runs
    // between the two calls that could change the mask, which is all the guard would check.
    mode_t previous = ::umask(static_cast<mode_t>(~perms & 0777));
    fd = ::open(path.c_str(), flags | O_CLOEXEC, perms);
    err = errno;
    ::umask(previous);
  } else {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    err = errno;
  }
  if (fd < 0) {
    errno = err;
    return false;
  }
  slot = FileHandle(fd);
  return true;
}

bool sysopen_with_real_perms(FileHandle& slot, const std::string& path, std::string_view flags,
                             std::optional<mode_t> permissions) {
  int numeric = 0;
  if (!flags.empty() && flags.front() == 'O') {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (;;) {
      auto bar = flags.find('|', start);
      names.push_back(flags.substr(start, bar == std::string_view::npos ? bar : bar - start));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    numeric = Fcntl::or_flags(names);
  } else {
    auto [end, ec] = std::from_chars(flags.data(), flags.data() + flags.size(), numeric);
    if (ec != std::errc() || end != flags.data() + flags.size() || flags.empty()) {
      errno = EINVAL;
      return false;
    }
  }
  return sysopen_with_real_perms(slot, path, numeric, permissions);
}

bool open_regular(FileHandle& slot, const std::string& path, int flags, std::optional<mode_t> permissions) {
  FileHandle fh;
  if (!sysopen_with_real_perms(fh, path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, permissions)) {
    // A FIFO opened for writing without a reader fails instead of opening: it is still a FIFO,
    // not a missing device, and says so like one that did open.
    int err = errno;
    struct stat st;
    if (err == ENXIO && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) err = EBADFD;
    errno = err;
    return false;
  }
  auto refuse = [&fh](int err) {
    fh.close();
    errno = err;
    return false;
  };
  struct stat st;
  if (::fstat(fh.fileno(), &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? EISDIR : EBADFD);
  if (!(flags & O_NONBLOCK)) {
    int now = ::fcntl(fh.fileno(), F_GETFL);
    if (now < 0 || ::fcntl(fh.fileno(), F_SETFL, now & ~O_NONBLOCK) != 0) return refuse(errno);
  }
  slot = std::move(fh);
  return true;
}

std::string open_regular_error_text(int err) {
  switch (err) {
    case ELOOP:
      return "it is a symbolic link, not a regular file, and is not followed";
    case EISDIR:
      return "it is a directory, not a regular file";
    case EBADFD:
      return "it is not a regular file (a FIFO, socket or device)";
    default:
      return std::strerror(err);
  }
}

}  // namespace Quorix::FileUtils::Open
