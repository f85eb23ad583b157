#include "Quorix/LoadFile/ReadFast.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Quorix::LoadFile::ReadFast {

namespace {

std::size_t read_retrying(int fd, char* into, std::size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, into, length);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR)
      throw std::runtime_error(std::string("The system failed to read from a file: ") + std::strerror(errno));
  }
}

}  // namespace

std::size_t read_fast(const FileHandle& fh, std::string& buffer, std::size_t length,
                      std::optional<std::size_t> offset) {
  std::size_t at = offset ? *offset : 0;
  buffer.resize(at + length);
  std::size_t n;
  try {
    n = read_retrying(fh.fileno(), buffer.data() + at, length);
  } catch (...) {
    buffer.resize(at);
    throw;
  }
  buffer.resize(at + n);
  return n;
}

void read_all_fast(const FileHandle& fh, std::string& buffer) {
  // Reading through one chunk kept for the process spares zero-filling a fresh chunk of the
  // string (and the page faults of a large allocation) for every file read.
  static char chunk[READ_CHUNK];
  for (;;) {
    std::size_t n = read_retrying(fh.fileno(), chunk, READ_CHUNK);
    if (n == 0) return;
    buffer.append(chunk, n);
  }
}

}  // namespace Quorix::LoadFile::ReadFast
