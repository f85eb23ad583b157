// Quorix::FileHandle: the one owner of an open file descriptor in the file, lock and
// transaction modules (what those modules call a "handle").
//
//   Quorix::FileHandle fh;                              // empty: no descriptor
//   Quorix::Autodie::open(fh, "<", path);               // the callee fills it in place
//   read(fh.fileno(), ...);
//   if (!fh.close()) ... errno says why ...             // or let the destructor close it
//
// A handle is move-only; destroying an open one closes it (a failure there is ignored: callers
// that care call close() themselves). A handle made by a pipe-mode open also owns the child
// process: close() waits for it and fails when it did not exit with status 0, like the close of
// a pipe should.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quorix {

class FileHandle {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(int fd, pid_t child = 0) noexcept : fd_(fd), child_(child) {}
  ~FileHandle();

  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // The descriptor, or -1 when the handle is closed or was never opened.
  int fileno() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return is_open(); }

  // Closes the descriptor (and waits for a pipe's child). False with errno set on failure,
  // including a child that did not exit with status 0 (errno 0 then, see child_status()).
  // Closing a closed handle fails with EBADF.
  bool close() noexcept;

  // Gives up ownership without closing; the handle becomes empty.
  int release() noexcept;

  // After close(), the wait status of a pipe-mode open's child.
  int child_status() const noexcept { return child_status_; }

 private:
  int fd_ = -1;
  pid_t child_ = 0;
  int child_status_ = 0;
};

}  // namespace Quorix
