// Quorix::SafeFile::_temp: the guard of a temporary file made while taking a lock; it removes
// the file's name when it is destroyed.
//
//   Quorix::SafeFile::_temp guard{tmp_path};       // remembers the skip setting and the pid
//
// A removal that fails for a reason other than "no such file" is warned about, unless locking
// without permission was being skipped or the guard was inherited by a forked child. errno is
// kept across the destructor. Move-only.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quorix::SafeFile {

class _temp {
 public:
  explicit _temp(std::string path);
  ~_temp();
  _temp(_temp&& other) noexcept;
  _temp& operator=(_temp&& other) noexcept;
  _temp(const _temp&) = delete;
  _temp& operator=(const _temp&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  void remove() noexcept;
  std::string path_;
  bool skip_when_no_perms_;
  pid_t pid_;
};

}  // namespace Quorix::SafeFile
