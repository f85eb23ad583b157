/*
 * Deletes a temporary name at most once: the object holding a non-empty path unlinks it, and a
 * move empties the source so that the duty passes on.
 */
#include "Quorix/SafeFile/_temp.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Quorix/Debug.hpp"
#include "Quorix/SafeFile.hpp"

namespace Quorix::SafeFile {

_temp::_temp(std::string path)
    : path_(std::move(path)), skip_when_no_perms_(SKIP_DOTLOCK_WHEN_NO_PERMS_), pid_(::getpid()) {}

_temp::~_temp() { remove(); }

_temp::_temp(_temp&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      skip_when_no_perms_(other.skip_when_no_perms_),
      pid_(other.pid_) {}

_temp& _temp::operator=(_temp&& other) noexcept {
  // Without this check a self-move would delete the file through remove() and keep an empty path.
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, std::string());
    skip_when_no_perms_ = other.skip_when_no_perms_;
    pid_ = other.pid_;
  }
  return *this;
}

void _temp::remove() noexcept {
  if (path_.empty()) return;
  int saved = errno;
  // The unlink is tried in a forked child too; the later conditions only decide about the warning.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT && !skip_when_no_perms_ && pid_ == ::getpid()) {
    try {
      Debug::log_warn("unlink(" + path_ + "): " + std::strerror(errno));
    } catch (...) {
    }
  }
  path_.clear();
  errno = saved;
}

}  // namespace Quorix::SafeFile
