// Quorix::SafeFile::LockInfoCache (stand-in for the product's module): the content of a lock
// file, read once per identity (inode and modification time) of the file.
//
//   Quorix::SafeFile::LockInfoCache cache(lockfile);
//   if (auto info = cache.get(w.inode, w.mtime)) ... info->pid, info->name, info->rest ...
//
// get() gives nothing when the file is missing, empty, unreadable, or no longer has that
// identity. Never throws.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Quorix::SafeFile {

class LockInfoCache {
 public:
  struct Info {
    std::optional<std::string> pid;
    std::string name;
    std::string rest;
  };
  explicit LockInfoCache(std::string lockfile) : path_(std::move(lockfile)) {}
  std::optional<Info> get(ino_t inode, std::int64_t mtime);

 private:
  std::string path_;
  std::map<std::pair<ino_t, std::int64_t>, Info> seen_;
};

}  // namespace Quorix::SafeFile
