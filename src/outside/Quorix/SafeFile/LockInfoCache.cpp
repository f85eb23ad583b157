#include "Quorix/SafeFile/LockInfoCache.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Quorix/SafeFileLock.hpp"

namespace Quorix::SafeFile {

std::optional<LockInfoCache::Info> LockInfoCache::get(ino_t inode, std::int64_t mtime) {
  if (auto it = seen_.find({inode, mtime}); it != seen_.end()) return it->second;
  int saved = errno;
  std::optional<Info> info;
  try {
    if (auto c = SafeFileLock::fetch_lock_contents_if_exists(path_)) {
      struct stat st;
      if (::fstat(c->fh.fileno(), &st) == 0 && st.st_size > 0 && st.st_ino == inode &&
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == mtime) {
        info = Info{c->pid, c->name, c->rest};
        seen_.emplace(std::make_pair(inode, mtime), *info);
      }
    }
  } catch (...) {
  }
  errno = saved;
  return info;
}

}  // namespace Quorix::SafeFile
