/*
 * Gives a descriptor, and the child process that may come with it, a single owner. Moves empty the
 * source, and close() clears each member as it releases it, so neither is closed or waited for
 * twice.
 */
#include "Quorix/FileHandle.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Quorix {

FileHandle::~FileHandle() {
  if (fd_ >= 0 || child_ > 0) {
    // close() may change errno, and code that reads it after the handle is gone must still find
    // the earlier error.
    int saved = errno;
    close();
    errno = saved;
  }
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), child_(std::exchange(other.child_, 0)), child_status_(other.child_status_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0 || child_ > 0) {
      int saved = errno;
      close();
      errno = saved;
    }
    fd_ = std::exchange(other.fd_, -1);
    child_ = std::exchange(other.child_, 0);
    child_status_ = other.child_status_;
  }
  return *this;
}

bool FileHandle::close() noexcept {
  if (fd_ < 0 && child_ <= 0) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  int err = 0;
  if (fd_ >= 0) {
    // Linux releases the descriptor even when close reports an error: never retry it.
    if (::close(std::exchange(fd_, -1)) != 0) {
      ok = false;
      err = errno;
    }
  }
  if (child_ > 0) {
    // Waiting comes after closing: a child reading from the pipe sees end-of-file only then, and
    // could otherwise keep both sides waiting.
    pid_t child = std::exchange(child_, 0);
    int status = 0;
    pid_t r;
    do r = ::waitpid(child, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      if (ok) err = errno;
      ok = false;
    } else {
      child_status_ = status;
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // Exit code 3 gives status 768 and errno 0, unless closing had already failed: the first
        // error is kept.
        if (ok) err = 0;
        ok = false;
      }
    }
  }
  if (!ok) errno = err;
  return ok;
}

// The child is forgotten as well, so close() no longer waits for it.
int FileHandle::release() noexcept {
  child_ = 0;
  return std::exchange(fd_, -1);
}

}  // namespace Quorix
