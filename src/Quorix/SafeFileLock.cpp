/*
 * Ties a lock file's path to an open handle and to the identity recorded for it, and writes or
 * parses the text that names the holder. An object starts either with an open handle, which gets
 * the holder text at once, or with paths only, and then receives its handle and guard after an
 * attempt. The identity is a snapshot that only record_identity refreshes, so later changes to the
 * file do not show in it.
 */
#include "Quorix/SafeFileLock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/KeepErrno.hpp"

namespace Quorix {

namespace {
constexpr const char* DEFAULT_PART = "unknown";

// Seconds and nanoseconds share one integer, so two changes within the same second still differ: 5
// s and 20 ns give 5000000020.
std::int64_t mtime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
}  // namespace

SafeFileLock::SafeFileLock(std::string lockfile, FileHandle fh, std::optional<std::string> locked_path)
    : path_(std::move(lockfile)), fh_(std::move(fh)), locked_path_(std::move(locked_path)) {
  if (fh_.is_open()) {
    had_handle_ = true;
    write_lock_contents(fh_, path_);
  }
  // Has to follow the write, which changes the modification time; an identity taken earlier would
  // not match the finished file.
  record_identity();
}

SafeFileLock SafeFileLock::new_before_lock(std::string lockfile, std::string locked_path) {
  SafeFileLock lock;
  lock.path_ = std::move(lockfile);
  lock.locked_path_ = std::move(locked_path);
  return lock;
}

void SafeFileLock::record_identity() {
  // Cleared first, so a failed status query leaves no identity instead of that of an earlier
  // attempt.
  inode_.reset();
  mtime_ns_.reset();
  if (auto st = stat_ar()) {
    inode_ = st->st_ino;
    mtime_ns_ = mtime_ns_of(*st);
  }
}

SafeFileLock& SafeFileLock::set_filehandle_and_unlinker_after_lock(FileHandle fh, SafeFile::_temp guard) {
  fh_ = std::move(fh);
  // close() does not reset this flag, so has_handle() still answers true after the handle was
  // closed.
  had_handle_ = fh_.is_open();
  record_identity();
  // Replacing the guard of an earlier attempt destroys it, which removes that attempt's temporary
  // name.
  guard_.emplace(std::move(guard));
  return *this;
}

// Replaces the handle alone; the recorded identity and the guard stay as they were.
SafeFileLock& SafeFileLock::set_filehandle(FileHandle fh) {
  fh_ = std::move(fh);
  had_handle_ = fh_.is_open();
  return *this;
}

std::optional<time_t> SafeFileLock::get_mtime() const noexcept {
  if (!mtime_ns_) return std::nullopt;
  return static_cast<time_t>(*mtime_ns_ / 1000000000);
}

const std::string& SafeFileLock::get_path_to_file_being_locked() const {
  if (!locked_path_)
    throw std::runtime_error("The lock object for “" + path_ +
                             "” does not record the path of the file it locks, so it cannot name it.");
  return *locked_path_;
}

std::optional<struct stat> SafeFileLock::stat_ar() const {
  KeepErrno keep;
  struct stat st;
  if (fh_.is_open()) {
    if (::fstat(fh_.fileno(), &st) == 0) return st;
    return std::nullopt;
  }
  if (::stat(path_.c_str(), &st) == 0) return st;
  return std::nullopt;
}

std::optional<struct stat> SafeFileLock::lstat_ar() const {
  KeepErrno keep;
  struct stat st;
  if (fh_.is_open()) {
    if (::fstat(fh_.fileno(), &st) == 0) return st;
    return std::nullopt;
  }
  if (::lstat(path_.c_str(), &st) == 0) return st;
  return std::nullopt;
}

std::optional<bool> SafeFileLock::close() {
  if (fh_.is_open()) return fh_.close();
  guard_.reset();
  return std::nullopt;
}

bool SafeFileLock::write_lock_contents(FileHandle& fh, const std::string& lockfile) {
  KeepErrno keep;
  std::string content = std::to_string(::getpid()) + "\n" + program_invocation_name + "\n";
  const char* p = content.data();
  std::size_t left = content.size();
  int err = 0;
  while (left > 0) {
    // One call may take only part of the text: if 5 of 12 bytes are written, the next round offers
    // the remaining 7.
    ssize_t n = ::write(fh.fileno(), p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A result of 0 sets no errno, so EIO stands in for it. The code is saved here because the
      // close and unlink below may change errno.
      err = n == 0 ? EIO : errno;
      break;
    }
  }
  if (left == 0) return true;
  fh.close();
  ::unlink(lockfile.c_str());
  throw Exception::IO("The system failed to write the lock file “[_1]” because of an error: [_2]",
                      {lockfile, std::strerror(err)},
                      {{"function", "write"}, {"path", lockfile}, {"error", std::strerror(err)}, {"errno", err}});
}

std::optional<SafeFileLock::Contents> SafeFileLock::fetch_lock_contents_if_exists(const std::string& lockfile) {
  if (lockfile.empty()) throw std::runtime_error("No lock file given.");
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting for a
  // writer when the path is a FIFO.
  int fd = ::open(lockfile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("The system failed to open the lock file “" + lockfile + "”: " + std::strerror(errno));
  }
  Contents c;
  c.fh = FileHandle(fd);
  std::string bytes(MAX_LOCKFILE_SIZE, '\0');
  std::size_t got = 0;
  // Content beyond the limit is cut off without an error.
  while (got < MAX_LOCKFILE_SIZE) {
    ssize_t n = ::read(fd, bytes.data() + got, MAX_LOCKFILE_SIZE - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error("The system failed to read the lock file “" + lockfile + "”: " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);

  std::string first, second, rest;
  auto nl1 = bytes.find('\n');
  // “412\nbackup\nx” splits into “412”, “backup” and “x”; without a newline the whole text is the
  // first line.
  if (nl1 == std::string::npos) {
    first = bytes;
  } else {
    first = bytes.substr(0, nl1);
    auto nl2 = bytes.find('\n', nl1 + 1);
    if (nl2 == std::string::npos) {
      second = bytes.substr(nl1 + 1);
    } else {
      second = bytes.substr(nl1 + 1, nl2 - nl1 - 1);
      rest = bytes.substr(nl2 + 1);
    }
  }
  // These two are passed on as they stand, so pid stays unset only when a non-empty first line
  // holds no digit.
  if (first.empty() || first == "0") {
    c.pid = first;
  } else {
    auto b = first.find_first_of("0123456789");
    if (b != std::string::npos) {
      // A minus sign before the digits makes a negative id, which names no process; keeping
      // the sign keeps it from being read as the id of some other, living process.
      if (b > 0 && first[b - 1] == '-') --b;
      // The search starts one past b, so a kept minus sign does not end the run: “pid -12x” gives
      // “-12”.
      std::size_t e = first.find_first_not_of("0123456789", b + 1);
      c.pid = first.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }
  }
  c.name = second.empty() ? DEFAULT_PART : second;
  c.rest = rest.empty() ? DEFAULT_PART : rest;
  return c;
}

}  // namespace Quorix
