#include "Quorix/SafeFile/LockWatcher.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace Quorix::SafeFile {

LockWatcher::LockWatcher(std::string lockfile) : path_(std::move(lockfile)) {
  reload_from_disk();
  changed = false;
}

void LockWatcher::reload_from_disk() {
  int saved = errno;
  struct stat st;
  ino_t old_inode = inode;
  std::int64_t old_mtime = mtime;
  off_t old_size = size;
  if (::stat(path_.c_str(), &st) == 0) {
    inode = st.st_ino;
    mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    size = st.st_size;
    uid = st.st_uid;
  } else {
    inode = 0;
    mtime = 0;
    size = 0;
    uid = 0;
  }
  changed = inode != old_inode || mtime != old_mtime || size != old_size;
  errno = saved;
}

}  // namespace Quorix::SafeFile
