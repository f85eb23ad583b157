/*
 * Reads a whole file into a string through a raw descriptor, which comes either from a plain open
 * or, with "regular_file", from a FileHandle opened by FileUtils::Open.
 */
#include "Quorix/LoadFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/FileHandle.hpp"
#include "Quorix/FileUtils/Open.hpp"

namespace Quorix::LoadFile {

std::string loadfile(const std::string& path, const Value& options) {
  auto fail = [&](const char* what) {
    throw std::runtime_error("The system failed to " + std::string(what) + " “" + path + "”: " + std::strerror(errno));
  };
  if (!truth(member(options, "skip_exists_check"))) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail("find");
  }
  int fd;
  if (truth(member(options, "regular_file"))) {
    FileHandle fh;
    if (!FileUtils::Open::open_regular(fh, path, O_RDONLY))
      throw std::runtime_error("The system failed to open “" + path +
                               "”: " + FileUtils::Open::open_regular_error_text(errno));
    // The descriptor is taken out of the handle because it is used after fh's scope ends; the
    // close after the loop then ends it.
    fd = fh.release();
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open");
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      // close may change errno, and fail() builds its text from errno, so the read's error is put
      // back first.
      errno = e;
      fail("read");
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace Quorix::LoadFile
