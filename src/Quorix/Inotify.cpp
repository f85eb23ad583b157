/*
 * Holds an inotify descriptor in a FileHandle and reports failed system calls through fail, which
 * takes the error number as an argument.
 */
#include "Quorix/Inotify.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Quorix/Exception.hpp"

namespace Quorix {

namespace {
[[noreturn]] void fail(const char* function, int err) {
  throw Exception::IO("The system failed to watch a file for changes because of an error: [_1]", {std::strerror(err)},
                      {{"function", function}, {"error", std::strerror(err)}, {"errno", err}});
}
}  // namespace

Inotify::Inotify(Options options) {
  int fd = ::inotify_init1(options.flags | IN_CLOEXEC);
  if (fd < 0) fail("inotify_init1", errno);
  fh_ = FileHandle(fd);
}

int Inotify::add(const std::string& path, std::uint32_t mask) {
  // c_str() would end at the NUL and name a different path.
  if (path.find('\0') != std::string::npos) fail("inotify_add_watch", EINVAL);
  int wd = ::inotify_add_watch(fh_.fileno(), path.c_str(), mask);
  if (wd < 0) fail("inotify_add_watch", errno);
  return wd;
}

int Inotify::poll() {
  alignas(inotify_event) char buf[4096];
  int events = 0;
  for (;;) {
    ssize_t n = ::read(fh_.fileno(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The queue is drained. The descriptor must be non-blocking to get here; on a blocking one
      // the read would wait instead.
      if (errno == EAGAIN) return events;
      fail("read", errno);
    }
    if (n == 0) return events;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      ++events;
      // Records vary in length: len counts the padded name behind the header.
      p += sizeof(inotify_event) + ev->len;
    }
  }
}

}  // namespace Quorix
