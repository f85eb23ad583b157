#include "Quorix/FileUtils/Open.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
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

}  // namespace Quorix::FileUtils::Open
