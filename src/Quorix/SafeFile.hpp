// Quorix::SafeFile: an exclusive, cooperative lock on a file path between processes, and files
// opened under it.
//
// The lock is a second file beside the locked one, "<path>.lock", whose existence means taken
// and whose content names the holder (process id and program name). A process takes it by
// hard-linking a private temporary file, already filled in, to that name: the link succeeds
// atomically or fails because someone holds the lock. A lock whose holder has died, or whose
// file stays empty, is taken over by renaming a fresh temporary file over it, but only if the
// lock file has not changed since it was inspected. While waiting, the process watches the lock
// file with inotify and re-checks at least every TIME_BETWEEN_DOTLOCK_CHECKS seconds; after a
// wait that grows with the size of the locked file (196 to 400 seconds, or LOCK_WAIT_TIME) it
// gives up with Exception::Timeout, unless the locked file shows that nobody holds it.
//
// Opening under the lock adds a kernel lock (flock) on the open file: exclusive for writing
// modes, shared for reading ones, retried every TIME_BETWEEN_FLOCK_CHECKS up to MAX_FLOCK_WAIT.
//
//   Quorix::FileHandle fh;
//   Quorix::SafeFile::Lock lock = Quorix::SafeFile::safeopen(fh, ">>", path);
//   if (!lock) ... a warning was logged; nothing is held ...
//   Quorix::Finally release{[&] { Quorix::SafeFile::safeclose(fh, lock); }};
//   ... write through fh ...
//
//   auto lock = Quorix::SafeFile::safesysopen(fh, path, O_RDWR | O_CREAT, 0600);  // numeric
//
// The lock is not re-entrant: asking again for a lock this process holds gives no lock (and a
// warning) rather than a deadlock. Paths holding a control character (NUL, line feed, ...) are
// refused. Failures to wait (timeout) or to create, link, rename or write lock files throw
// Quorix::Exception objects; invalid arguments and failed opens give no lock and log a warning.
// Every descriptor is close-on-exec. One thread per process; the parties are processes.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Quorix/Exception.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/Local.hpp"
#include "Quorix/SafeFileLock.hpp"

namespace Quorix::SafeFile {

inline constexpr int DEFAULT_LOCK_WAIT_TIME = 196;
inline constexpr int MAX_LOCK_WAIT_TIME = 400;
inline constexpr int MAX_LOCK_CREATE_ATTEMPTS = 90;
inline constexpr std::size_t MAX_LOCK_FILE_LENGTH = 225;
inline constexpr mode_t LOCK_FILE_PERMS = 0644;
inline constexpr int CREATE_FCNTL_VALUE = O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK;
inline constexpr int INOTIFY_FILE_DISAPPEARED = 2;
inline constexpr int NO_PERM_TO_WRITE_TO_DOTLOCK_DIR = -1;
inline constexpr const char* LOCK_FILE_SUFFIX = ".lock";
inline constexpr const char* VERBOSE_FLAG_FILE = "/var/quorix/safefile_verbose";

// Settings (tests shorten the waits). LOCK_WAIT_TIME, when above 0, replaces the computed wait.
inline double TIME_BETWEEN_DOTLOCK_CHECKS = 0.3;
inline int LOCK_WAIT_TIME = 0;
inline bool SKIP_DOTLOCK_WHEN_NO_PERMS_ = false;
inline bool SKIP_WARN_ON_OPEN_FAIL_ = false;
inline double MAX_FLOCK_WAIT = 60;
inline double TIME_BETWEEN_FLOCK_CHECKS = 0.05;

// Sets one of the settings above for the life of a scope (Quorix/Local.hpp).
template <class T>
using Local = Quorix::Local<T>;

// The lock value: the held lock file, or the mark that taking it was skipped (no permission to
// create files beside the target while SKIP_DOTLOCK_WHEN_NO_PERMS_ is set); false when empty.
class Lock {
 public:
  Lock() = default;
  explicit Lock(SafeFileLock lock) : lock_(std::move(lock)) {}
  static Lock skipped() {
    Lock l;
    l.skipped_ = true;
    return l;
  }
  explicit operator bool() const noexcept { return lock_.has_value() || skipped_; }
  bool is_skipped() const noexcept { return skipped_; }
  SafeFileLock* get() noexcept { return lock_ ? &*lock_ : nullptr; }
  const SafeFileLock* get() const noexcept { return lock_ ? &*lock_ : nullptr; }
  void reset() noexcept {
    lock_.reset();
    skipped_ = false;
  }

 private:
  std::optional<SafeFileLock> lock_;
  bool skipped_ = false;
};

// ---- Lock files ----

// Takes the lock file of path. The lock object when a lock file was installed; nothing when the
// path is invalid, this process already holds the lock, or locking was skipped.
std::optional<SafeFileLock> safelock(const std::string& path);
std::optional<SafeFileLock> safelock_skip_dotlock_if_not_root(const std::string& path);

// Releases a lock: a lock object, a bare lock file path (removed whoever holds it), or a lock
// value. True when released (or already released); false, with a warning, otherwise.
bool safeunlock(SafeFileLock& lock);
bool safeunlock(const std::string& lockfile);
bool safeunlock(Lock& lock);

// True when the lock file of path names a live process.
bool is_locked(const std::string& path);

// ---- Locked opens ----

// mode: "<" (the default for a bare path), ">", ">>", "+<", "+>", "+>>"; a single text may
// carry the mode in front of the path ("<<file" is refused, ">>log" appends).
Lock safeopen(FileHandle& slot, std::string_view mode, const std::string& path);
Lock safeopen(FileHandle& slot, std::string_view mode_and_path);
Lock safeopen_skip_dotlock_if_not_root(FileHandle& slot, std::string_view mode, const std::string& path);
// flags: only O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_APPEND, O_TRUNC and O_NONBLOCK
// are kept. With permissions a created file gets exactly their low nine bits.
Lock safesysopen(FileHandle& slot, const std::string& path, int flags,
                 std::optional<mode_t> permissions = std::nullopt);
Lock safesysopen_no_warn_on_fail(FileHandle& slot, const std::string& path, int flags,
                                 std::optional<mode_t> permissions = std::nullopt);
Lock safesysopen_skip_dotlock_if_not_root(FileHandle& slot, const std::string& path, int flags,
                                          std::optional<mode_t> permissions = std::nullopt);
// Reopens an open handle under the lock file the caller already holds, with a new kernel lock.
bool safereopen(FileHandle& fh, std::string_view mode, const std::string& path);
// Runs before_close (both locks still held), releases the kernel lock, closes the handle and
// releases the lock file. True only when the close (a closed handle counts) and the release
// succeeded.
bool safeclose(FileHandle& fh, Lock& lock, const std::function<void()>& before_close = {});

// ---- Internal steps (exposed for the tests) ----

enum class LockStatus { invalid, already_held, skipped, locked };
std::pair<LockStatus, std::optional<SafeFileLock>> _safelock(const std::string& path);

struct Round {
  enum Kind { installed, skipped, failed, double_lock } kind;
  int error = 0;
};
Round _lock_wait(const std::string& path, SafeFileLock& lock, const std::string& lockfile);

bool _has_forbidden_character(std::string_view path) noexcept;
std::string _calculate_lockfile(const std::string& path);
int _calculate_waittime_for_file(const std::string& path);
bool _pid_is_alive(const std::optional<std::string>& pid);
bool _is_valid_pid(const std::optional<std::string>& pid) noexcept;
std::string _getdir(const std::string& path);
// A name for a temporary file beside path; its last component stays within 255 bytes.
std::string _temp_name_for(const std::string& path);
bool _try_to_install_lockfile(const std::string& temp, const std::string& lockfile);
bool _overwrite_lockfile_if_inode_mtime_matches(const std::string& temp, const std::string& lockfile, ino_t inode,
                                                std::int64_t mtime_ns);
void _die_if_file_is_flocked_cuz_already_waited_a_while(const std::string& path, long waited);
// Throws Exception::IO when something other than a regular file (a link, a directory, a FIFO)
// sits at the lock file's name: no holder could ever release it.
void _refuse_lock_file_that_is_not_a_regular_file(const std::string& path, const std::string& lockfile);
// Removes the temporary names of this lock file (see _temp_name_for) whose processes have ended;
// the number removed.
std::size_t _remove_temp_lock_files_of_ended_processes(const std::string& lockfile);
Exception::Timeout _timeout_exception(const std::string& path, double seconds);
std::exception_ptr _do_flock_or_return_exception(const FileHandle& fh, bool write_mode, const std::string& path);
std::optional<std::pair<std::string, std::string>> _get_open_args(std::string_view mode,
                                                                  std::optional<std::string> path);
int _sanitize_open_mode(int flags) noexcept;
bool _is_write_open_mode(std::string_view mode) noexcept;
bool _is_write_open_mode(int flags) noexcept;

}  // namespace Quorix::SafeFile
