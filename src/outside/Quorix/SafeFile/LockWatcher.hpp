// Quorix::SafeFile::LockWatcher (stand-in for the product's module): what a lock file looked
// like the last time it was examined.
//
//   Quorix::SafeFile::LockWatcher w(lockfile);    // examines it once
//   if (w.inode) ... w.mtime, w.size, w.uid ...    // inode 0: no lock file
//   w.reload_from_disk(); if (w.changed) ...       // changed since the look before
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Quorix::SafeFile {

class LockWatcher {
 public:
  explicit LockWatcher(std::string lockfile);
  void reload_from_disk();

  ino_t inode = 0;
  std::int64_t mtime = 0;  // nanoseconds since the epoch
  off_t size = 0;
  uid_t uid = 0;
  bool changed = false;

 private:
  std::string path_;
};

}  // namespace Quorix::SafeFile
