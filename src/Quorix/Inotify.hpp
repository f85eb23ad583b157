// Quorix::Inotify: the kernel's file-change notification, for the lock waits.
//
//   Quorix::Inotify watch({.flags = IN_NONBLOCK});
//   watch.add(path, IN_ATTRIB | IN_DELETE_SELF);
//   poll on watch.fileno(); then watch.poll() to take (and discard) the pending events.
//
// Failures throw Exception::IO whose "errno" metadata holds the error number. The descriptor
// is close-on-exec.
#pragma once

#include <cstdint>
#include <string>

#include "Quorix/FileHandle.hpp"

namespace Quorix {

class Inotify {
 public:
  struct Options {
    int flags = 0;
  };
  explicit Inotify(Options options);
  int add(const std::string& path, std::uint32_t mask);
  int fileno() const noexcept { return fh_.fileno(); }
  // Reads the pending events; returns how many there were (0 when none are pending).
  int poll();

 private:
  FileHandle fh_;
};

}  // namespace Quorix
