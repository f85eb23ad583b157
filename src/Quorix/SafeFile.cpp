/*
 * Serialises access to a file between cooperating processes by means of a lock file beside it, and
 * opens files under that lock plus a kernel flock on the file itself. A lock attempt writes a
 * uniquely named temporary file, then hard links it to the lock name; if the name is taken,
 * LockWait loops through examining the holder, sleeping and trying again, and takes over lock
 * files that are empty, stale or left by an ended process. Inode and modification time together
 * identify one particular lock file, and both take-over and release compare them before they touch
 * the name. The opening functions meet in _safe_open, which takes the lock file first, then opens,
 * then takes the flock; safeclose goes the other way.
 */
#include "Quorix/SafeFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/Hash.hpp"
#include "Quorix/Inotify.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/SafeFile/LockInfoCache.hpp"
#include "Quorix/SafeFile/LockWatcher.hpp"
#include "Quorix/SafeFile/_temp.hpp"
#include "Quorix/Rand/Get.hpp"
#include "Quorix/Text.hpp"
#include "Quorix/TimeHiRes.hpp"
#include "Quorix/Umask.hpp"

namespace Quorix::SafeFile {

namespace {

using Text::errno_text;

// The full nanosecond value matters: an inode number can be reused soon after a file is removed,
// and whole seconds would not tell two quick successors apart. 5 s and 7 ns become 5000000007.
std::int64_t mtime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Digits that make temporary names unique among concurrent processes.
std::string random_digits() {
  // Digits only, because _remove_temp_lock_files_of_ended_processes skips any name whose tail
  // holds something other than digits and hyphens.
  static const Rand::Get::Alphabet digits(std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
  return Rand::Get::getranddata(16, digits);
}

// Used on the time and the process id in temporary names. The cleanup reverses the id again, as
// text, so zeros survive: 120 becomes "021" and then "120".
std::string reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}

// The flag file is looked up at the first call only; creating or removing it later changes nothing
// in a running process.
bool is_verbose() {
  static int verbose = 0;  // decided once per process: 1 or -1
  if (verbose == 0) {
    KeepErrno keep;
    verbose = ::access(VERBOSE_FLAG_FILE, F_OK) == 0 ? 1 : -1;
  }
  return verbose == 1;
}

std::string own_title() {
  // The kernel's name has at most 16 bytes with its terminator, so the zeroed 17 bytes always
  // leave a terminated string.
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

// The process title says what the process waits for, while it waits.
class WaitingTitle {
 public:
  // The kernel keeps only 15 characters of the name, so a process called "myapp" shows up as
  // "myapp - waiting" during the wait.
  explicit WaitingTitle(const std::string& path) : saved_(own_title()) {
    std::string title = saved_ + " - waiting for lock";
    if (is_verbose()) title += " on " + path;
    ::prctl(PR_SET_NAME, title.c_str(), 0, 0, 0);
  }
  // Puts the old title back on every way out of the wait, exceptions included.
  ~WaitingTitle() { ::prctl(PR_SET_NAME, saved_.c_str(), 0, 0, 0); }
  WaitingTitle(const WaitingTitle&) = delete;
  WaitingTitle& operator=(const WaitingTitle&) = delete;

 private:
  std::string saved_;
};

// The error number comes in as an argument because building the strings may change errno. Its text
// is appended as the last argument, so the phrase must use the next free placeholder for it: with
// two arguments given, the error is [_3].
[[noreturn]] void throw_io(std::string phrase, std::vector<Value> args, Value meta, const char* function, int err) {
  meta["function"] = function;
  meta["error"] = errno_text(err);
  meta["errno"] = err;
  args.emplace_back(errno_text(err));
  throw Exception::IO(std::move(phrase), std::move(args), std::move(meta));
}

// Returns the exception instead of throwing it, since one caller throws it at once and the other
// wraps it for its own caller to raise after cleaning up.
Exception flock_failure(const std::string& path, int err, int operation) {
  return Exception::IO(
      "The system failed to lock the file “[_1]” because of an error: [_2]", {path, errno_text(err)},
      {{"function", "flock"}, {"path", path}, {"error", errno_text(err)}, {"errno", err}, {"operation", operation}});
}

// Removes leading mode characters: ">>/a/b" gives "/a/b", while "a>b" stays whole. A string of
// nothing but mode characters gives an empty path, because min turns npos into the size.
std::string strip_mode_prefix(const std::string& path) {
  if (path.find_first_of("<>") == std::string::npos) return path;
  return path.substr(std::min(path.find_first_not_of("<>"), path.size()));
}

struct TempLock {
  int status;  // 1 made, 0 failed, NO_PERM_TO_WRITE_TO_DOTLOCK_DIR skipped
  std::string name;
  FileHandle fh;
  int error = 0;
};

// The errno of a failed open travels in the result, so that later calls cannot overwrite it before
// it is reported.
TempLock _create_lockfile(const std::string& temp) {
  int fd = ::open(temp.c_str(), CREATE_FCNTL_VALUE | O_CLOEXEC, LOCK_FILE_PERMS);
  if (fd < 0) return {0, temp, FileHandle(), errno};
  return {1, temp, FileHandle(fd)};
}

// Makes the candidate lock file under its temporary name and fills it before anyone can see it
// under the lock name. Because of that order, a lock file installed by link or rename already
// names its holder, and waiters may treat an empty one as abandoned.
TempLock _write_temp_lock_file(const std::string& lockfile) {
  std::string temp = _temp_name_for(lockfile);
  TempLock made = _create_lockfile(temp);
  if (made.status != 1) {
    int err = made.error;
    if (err == EPERM || err == EACCES) {
      std::string dir = _getdir(lockfile);
      // A permission error leads to a skip only when the directory itself is not writable and the
      // skip flag is set; otherwise it is reported as a failure.
      if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        if (SKIP_DOTLOCK_WHEN_NO_PERMS_) return {NO_PERM_TO_WRITE_TO_DOTLOCK_DIR, temp, FileHandle(), err};
        Debug::log_warn("The system could not create the temporary lock file “" + temp +
                        "” because it may not write to the directory “" + dir + "”: " + errno_text(err));
      }
    }
    errno = err;
    return {0, temp, FileHandle(), err};
  }
  SafeFileLock::write_lock_contents(made.fh, temp);
  return made;
}

// One readiness wait on the watch (or a plain pause without one).
int _select(const Inotify* watch, double seconds) {
  // Rounded to whole milliseconds, so 0.25 seconds becomes 250. The result follows poll: negative
  // on error, 0 when the time ran out, positive when the watch has something to read.
  int ms = static_cast<int>(std::lround(seconds * 1000));
  if (!watch) return ::poll(nullptr, 0, ms);
  pollfd pfd{watch->fileno(), POLLIN, 0};
  return ::poll(&pfd, 1, ms);
}

// What came of setting up a watch. An empty inotify with gone still 0 means that the lock file may
// well exist but cannot be watched; waiting then falls back to plain pauses.
struct Watch {
  std::optional<Inotify> inotify;
  int gone = 0;
  bool ok = false;
};

Watch _generate_inotify_for_lock_file(const std::string& lockfile) {
  Watch w;
  try {
    w.inotify.emplace(Inotify::Options{IN_NONBLOCK});
    // A holder keeps its lock file open, so removing the name does not yet end the inode and
    // IN_DELETE_SELF has to wait for the last close. IN_ATTRIB reports the changed link count at
    // the unlink itself.
    w.inotify->add(lockfile, IN_ATTRIB | IN_DELETE_SELF);
    w.ok = true;
  } catch (const Exception& e) {
    w.inotify.reset();
    int err = e.get("errno").is_number() ? e.get("errno").get<int>() : 0;
    // A missing file is an answer, not an error: the lock may be free. Lack of read permission
    // passes silently, as it would otherwise be logged again at each attempt; anything else is
    // logged and the wait goes on without a watch.
    if (err == ENOENT) {
      w.gone = INOTIFY_FILE_DISAPPEARED;
    } else if (err != EACCES) {
      Debug::log_warn(Exception::get_string(e));
    }
  } catch (const std::exception& e) {
    w.inotify.reset();
    Debug::log_warn(Exception::get_string(e));
  }
  return w;
}

// Whole seconds, for log texts only; comparisons use the nanosecond value.
std::string mtime_text(std::int64_t ns) { return std::to_string(ns / 1000000000); }

// Expects one of the six modes that _get_open_args lets through, since whatever is not matched by
// name is opened as "+>>". "<" and "+<" need an existing file; the others create it.
bool open_text_mode(FileHandle& slot, std::string_view mode, const std::string& path) {
  int flags;
  if (mode == "<") flags = O_RDONLY;
  else if (mode == ">") flags = O_WRONLY | O_CREAT | O_TRUNC;
  else if (mode == ">>") flags = O_WRONLY | O_CREAT | O_APPEND;
  else if (mode == "+<") flags = O_RDWR;
  else if (mode == "+>") flags = O_RDWR | O_CREAT | O_TRUNC;
  else flags = O_RDWR | O_CREAT | O_APPEND;  // "+>>"
  if (!FileUtils::Open::open_regular(slot, path, flags)) {
    // Logging may change errno, and the caller reads it to learn why the open failed.
    int err = errno;
    Debug::log_warn("open(" + std::string(mode) + ", " + path + "): " + FileUtils::Open::open_regular_error_text(err));
    errno = err;
    return false;
  }
  return true;
}

using OpenFn = std::function<bool(FileHandle&, const std::string&)>;

// The common path of the opening functions. Opening comes after the lock file is held, because a
// mode such as ">" truncates at once and would otherwise destroy data that another process is
// still working on. Refused arguments, a lock that is already held and a failed open give an empty
// Lock; a failed kernel lock is thrown.
Lock _safe_open(FileHandle& slot, bool write_mode, const std::string& path, const OpenFn& open_fn,
                std::string_view label) {
  if (!open_fn || path.empty() || _has_forbidden_character(path)) {
    Debug::log_warn("Invalid arguments to " + std::string(label) + ".");
    return {};
  }
  auto [status, lock] = _safelock(path);
  if (status == LockStatus::invalid || status == LockStatus::already_held) {
    Debug::log_warn("The system failed to lock the file “" + path + "”: " + errno_text(errno));
    return {};
  }
  // With a skipped lock file the open goes on, and the kernel lock below is the only protection.
  Lock value = status == LockStatus::skipped ? Lock::skipped() : Lock(std::move(*lock));
  if (!open_fn(slot, path)) {
    // Releasing the lock makes system calls of its own, so the errno of the failed open is put
    // back afterwards.
    int err = errno;
    safeunlock(value);
    errno = err;
    return {};
  }
  // The error is thrown only after the handle is closed and the lock file released, so the caller
  // is left with neither.
  if (auto error = _do_flock_or_return_exception(slot, write_mode, path)) {
    slot.close();
    safeunlock(value);
    std::rethrow_exception(error);
  }
  return value;
}

bool is_root() { return ::geteuid() == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------

bool _has_forbidden_character(std::string_view path) noexcept {
  // The bytes must be read as unsigned: with a signed char, the bytes of "é" (0xC3 0xA9) would be
  // negative and count as control characters.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Every process has to arrive at the same lock name for a path, so the name depends on nothing but
// the text of the path: ">>/a/b" and "/a/b" share one lock file.
std::string _calculate_lockfile(const std::string& target) {
  std::string lockfile = strip_mode_prefix(target) + LOCK_FILE_SUFFIX;
  if (lockfile.size() <= MAX_LOCK_FILE_LENGTH) return lockfile;
  auto slash = lockfile.rfind('/');
  std::string last = slash == std::string::npos ? lockfile : lockfile.substr(slash + 1);
  // The limit matters for the last component only. A long path with a short file name is kept; a
  // long file name is replaced by its digest plus the suffix, in the same directory.
  if (last.size() <= MAX_LOCK_FILE_LENGTH) return lockfile;
  std::string replacement = Hash::get_fastest_hash(last) + LOCK_FILE_SUFFIX;
  if (slash == std::string::npos) return replacement;
  return lockfile.substr(0, slash) + "/" + replacement;
}

// Larger files earn more patience: one second per 10000 bytes, so 5000000 bytes give 500 seconds
// before the clamp to the default and maximum wait. A positive LOCK_WAIT_TIME overrides this, and
// a file that cannot be examined gets the default.
int _calculate_waittime_for_file(const std::string& path) {
  if (LOCK_WAIT_TIME > 0) return LOCK_WAIT_TIME;
  KeepErrno keep;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DEFAULT_LOCK_WAIT_TIME;
  long long wait = st.st_size / 10000;
  return static_cast<int>(std::clamp<long long>(wait, DEFAULT_LOCK_WAIT_TIME, MAX_LOCK_WAIT_TIME));
}

// An empty string passes, as it holds no character that is not a digit; _pid_is_alive turns it
// away separately.
bool _is_valid_pid(const std::optional<std::string>& pid) noexcept {
  if (!pid) return false;
  return pid->find_first_not_of("0123456789") == std::string::npos;
}

bool _pid_is_alive(const std::optional<std::string>& pid) {
  // An empty, zero or negative id names no process: kill(0, 0) would ask about our own
  // process group and always answer yes.
  if (!_is_valid_pid(pid) || pid->empty() || pid->size() > 9) return false;
  // Nine digits give at most 999999999, which fits a 32-bit long and pid_t, so neither the
  // conversion nor the cast below can overflow.
  long id = std::stol(*pid);
  if (id <= 0) return false;
  KeepErrno keep;
  if (::kill(static_cast<pid_t>(id), 0) == 0) return true;
  // EPERM is the answer for a process of another user. It counts as alive when /proc has an entry
  // for it.
  if (errno == EPERM) {
    struct stat st;
    return ::stat(("/proc/" + std::to_string(id)).c_str(), &st) == 0;
  }
  return false;
}

// Joins all components but the last, with runs of slashes counted as one: "/a//b" gives "/a" and
// "a/b/" gives "a/b". A bare name gives "." and "/b" gives "/".
std::string _getdir(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  std::string cur;
  bool in_sep = false;
  for (; i < path.size(); ++i) {
    if (path[i] == '/') {
      if (!in_sep) parts.push_back(cur), cur.clear();
      in_sep = true;
    } else {
      in_sep = false;
      cur += path[i];
    }
  }
  parts.push_back(cur);
  std::string dir;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) dir += (k ? "/" : "") + parts[k];
  if (dir.empty()) return path.starts_with('/') ? "/" : ".";
  return dir;
}

// For "/d/x" at time 1700000000 in process 1234 the name is "/d/x-", 16 random digits, then
// "-0000000071-4321". The cleanup reads the process id back from this layout, so both must change
// together.
std::string _temp_name_for(const std::string& path) {
  std::string tail = "-" + random_digits() + "-" + reversed(std::to_string(::time(nullptr))) + "-" +
                     reversed(std::to_string(::getpid()));
  auto slash = path.rfind('/');
  // The temporary file stays in the directory of the lock file because neither a hard link nor a
  // rename can cross file systems.
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // The file system allows 255 bytes for one name: a long name keeps only its digest.
  if (last.size() + tail.size() > 255) last = Hash::get_fastest_hash(last);
  return dir + last + tail;
}

// link refuses an existing name in one atomic step, so of several processes trying at once exactly
// one succeeds. False means that the name is taken; any other failure is thrown.
bool _try_to_install_lockfile(const std::string& temp, const std::string& lockfile) {
  if (::link(temp.c_str(), lockfile.c_str()) == 0) return true;
  int err = errno;
  if (err == EEXIST) return false;
  throw_io("The system failed to create a hard link from “[_1]” to “[_2]” because of an error: [_3]", {temp, lockfile},
           {{"tmpfile", temp}, {"dstfile", lockfile}}, "link", err);
}

// Taking over is a check and a rename, which other processes could interleave: two waiters
// that both judged the same holder dead could each rename over the other's fresh lock file and
// both go in. So every take-over, and the holder's own release, first takes a kernel lock on
// the lock file it is about to replace or remove; whoever comes second finds it changed. A
// lock file that is gone is installed by link, which fails if someone else got there first.
bool _overwrite_lockfile_if_inode_mtime_matches(const std::string& temp, const std::string& lockfile, ino_t inode,
                                                std::int64_t mtime_ns) {
  KeepErrno keep;
  // O_NOFOLLOW refuses a symbolic link put in place of the lock file, and O_NONBLOCK keeps the
  // open from hanging on a FIFO.
  int fd = ::open(lockfile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  FileHandle seen(fd);
  struct stat st;
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) return _try_to_install_lockfile(temp, lockfile);
    // A lock file this process may not read cannot be locked either: check and rename only.
    if (err != EACCES && err != EPERM) throw std::runtime_error("open(" + lockfile + "): " + errno_text(err));
  } else {
    // Checks the opened file itself against the one the caller judged. An inode of 0, from a
    // caller that saw no lock file, matches nothing, so a newcomer is left alone.
    if (::fstat(fd, &st) != 0 || st.st_ino != inode || mtime_ns_of(st) != mtime_ns) return false;
    while (::flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) throw std::runtime_error("flock(" + lockfile + "): " + errno_text(errno));
  }
  // The name is checked again because the wait for the kernel lock may have outlasted another
  // take-over. Say A and B both opened inode 10: A renames its inode 11 into place and lets go; B
  // now holds the lock on 10, sees 11 under the name and gives up.
  if (::stat(lockfile.c_str(), &st) != 0) {
    int err = errno;
    if (err != ENOENT) throw std::runtime_error("stat(" + lockfile + "): " + errno_text(err));
    return _try_to_install_lockfile(temp, lockfile);
  }
  if (st.st_ino != inode || mtime_ns_of(st) != mtime_ns) return false;
  // rename swaps the lock file in one step, so the name is never absent for a third process to
  // link to. The kernel lock on the old file ends when the handle closes at return.
  if (::rename(temp.c_str(), lockfile.c_str()) != 0) {
    int err = errno;
    throw_io("The system failed to rename “[_1]” to “[_2]” because of an error: [_3]", {temp, lockfile},
             {{"tmpfile", temp}, {"dstfile", lockfile}}, "rename", err);
  }
  return true;
}

void _refuse_lock_file_that_is_not_a_regular_file(const std::string& path, const std::string& lockfile) {
  KeepErrno keep;
  struct stat st;
  // lstat looks at a symbolic link itself, not at its target. A lock file that is missing passes,
  // as it may just have been released.
  if (::lstat(lockfile.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  // Nobody can ever release or take over such a lock file: waiting for it would only end in
  // the timeout. It is not removed either, since this process did not make it.
  const char* what = S_ISLNK(st.st_mode)    ? "a symbolic link"
                     : S_ISDIR(st.st_mode)  ? "a directory"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  throw Exception::IO(
      "The system failed to lock the file “[_1]” because its lock file “[_2]” is [_3], not a regular file. Remove it.",
      {path, lockfile, std::string(what)}, {{"path", path}, {"lockfile", lockfile}, {"error", std::string(what)}});
}

std::size_t _remove_temp_lock_files_of_ended_processes(const std::string& lockfile) {
  KeepErrno keep;
  const std::string dir = _getdir(lockfile);
  auto slash = lockfile.rfind('/');
  const std::string base = slash == std::string::npos ? lockfile : lockfile.substr(slash + 1);
  // The prefixes _temp_name_for gives the temporary names of this lock file: its last component,
  // or that component's digest when the name would be too long.
  std::vector<std::string> prefixes{base + "-"};
  // The part _temp_name_for adds is 29 characters plus the process id, 36 for a seven-digit id, so
  // digests start at names of 220 characters. The limit of 200 lies below that, and the plain
  // prefix is still tried because shorter ids leave more room.
  if (base.size() > 200) prefixes.push_back(Hash::get_fastest_hash(base) + "-");
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const int dfd = ::dirfd(d);
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    // A name without a matching prefix leaves the tail empty; it then has no hyphens and is
    // skipped by the test below.
    std::string_view name = e->d_name;
    std::string_view tail;
    for (const auto& prefix : prefixes)
      if (name.starts_with(prefix)) tail = name.substr(prefix.size());
    // <random digits>-<time, reversed>-<process id, reversed>
    const auto first = tail.find('-'), second = tail.rfind('-');
    if (std::count(tail.begin(), tail.end(), '-') != 2 || first == 0 || second == first + 1 ||
        second + 1 == tail.size() || tail.find_first_not_of("0123456789-") != std::string_view::npos)
      continue;
    // In the tail "0123456789012345-0000000071-4321" the hyphens stand at 16 and 27, so the id
    // text is "4321", which reversed names process 1234.
    std::string pid(tail.substr(second + 1));
    std::reverse(pid.begin(), pid.end());
    // This also spares the temporary name of the calling process itself. An id that has been
    // reused by now keeps its file until a later cleanup.
    if (_pid_is_alive(pid)) continue;
    struct stat st;
    // Only regular files are removed; a link or directory that happens to fit the pattern stays.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

Exception::Timeout _timeout_exception(const std::string& path, double seconds) {
  char buf[32];
  // %g drops needless zeros: 30.0 is shown as 30 and 0.25 as 0.25.
  std::snprintf(buf, sizeof buf, "%g", seconds);
  return Exception::Timeout("The system failed to lock the file “[_1]” because it waited [_2] seconds for its lock.",
                            {path, std::string(buf)}, {{"path", path}, {"timeout", seconds}});
}

// Tests whether some process still has the target file itself under a kernel lock, by trying for
// that lock without blocking and dropping it at once. Returns when the lock was free or the file
// cannot be opened, throws a timeout when it is held and an IO error for any other failure.
void _die_if_file_is_flocked_cuz_already_waited_a_while(const std::string& path, long waited) {
  KeepErrno keep;
  FileHandle fh;
  if (!FileUtils::Open::open_regular(fh, path, O_WRONLY | O_APPEND)) return;
  if (::flock(fh.fileno(), LOCK_EX | LOCK_NB) == 0) {
    if (::flock(fh.fileno(), LOCK_UN) != 0)
      throw std::runtime_error("The system failed to release the test lock on “" + path + "”: " + errno_text(errno));
    return;
  }
  int err = errno;
  if (err == EWOULDBLOCK) throw _timeout_exception(path, static_cast<double>(waited));
  throw flock_failure(path, err, LOCK_EX | LOCK_NB);
}

namespace {

// The wait for a lock file that another process holds: until this process installs its own
// (the holder released it, ended, left it empty, or the wait ran out and nobody holds the file
// itself), finds that it holds the lock itself, or the wait fails.
class LockWait {
 public:
  LockWait(const std::string& path, const std::string& lockfile, const std::string& temp)
      : path_(path),
        lockfile_(lockfile),
        temp_(temp),
        title_(path),
        watcher_(lockfile),
        cache_(lockfile),
        waittime_(_calculate_waittime_for_file(path)),
        start_(::time(nullptr)),
        me_(std::to_string(::getpid())) {}

  // Each turn starts from the type of the lock file and the elapsed time, so a change of either is
  // noticed even while events keep coming. With a wait time of 30 the take-over starts once 31
  // whole seconds have passed.
  Round run() {
    for (;;) {
      _refuse_lock_file_that_is_not_a_regular_file(path_, lockfile_);
      const long waited = static_cast<long>(::time(nullptr) - start_);
      if (waited > waittime_) return take_over_after_waiting(waited);
      Round round{Round::installed};
      switch (examine_holder(&round)) {
        case Step::done:
          return round;
        // The lock file changed while it was judged, so the new one is examined at once, without a
        // sleep.
        case Step::again:
          continue;
        case Step::wait:
          break;
      }
      // The holder may have let go since it was examined, so installing is tried once more before
      // a watch is set up.
      if (_try_to_install_lockfile(temp_, lockfile_)) return {Round::installed};
      watcher_.reload_from_disk();
      // The lock file vanished while the watch was being set up; the next turn tries to install at
      // once rather than sleep.
      if (!watch_current_lock_file()) continue;
      if (wait_for_change()) return {Round::installed};
    }
  }

 private:
  enum class Step { done, again, wait };

  // Replaces only the lock file that watcher_ last saw. The watcher must therefore not be reloaded
  // between judging a holder and calling this, or a fresh lock file could be taken for the judged
  // one.
  bool take_over() {
    return _overwrite_lockfile_if_inode_mtime_matches(temp_, lockfile_, watcher_.inode, watcher_.mtime);
  }

  // The wait ran out: a holder that still has the file itself locked is waited for no longer
  // (timeout); else the stale lock file is taken over, unless it changed meanwhile.
  Round take_over_after_waiting(long waited) {
    // Throws when the file itself is still locked, so the lines below run only for a holder that
    // shows no sign of using it.
    _die_if_file_is_flocked_cuz_already_waited_a_while(path_, waited);
    if (watcher_.inode) {
      time_t mtime = static_cast<time_t>(watcher_.mtime / 1000000000);
      Debug::log_warn("The lock file “" + lockfile_ + "” (last modified at " + std::to_string(mtime) + ", " +
                      std::to_string(::time(nullptr) - mtime) + " seconds ago) was not released within " +
                      std::to_string(waittime_) +
                      " seconds, and nobody holds the file itself locked: the lock is taken over.");
    }
    if (take_over()) return {Round::installed};
    // Another process got the lock in the meantime, and the time for waiting is already used up.
    throw _timeout_exception(path_, waittime_);
  }

  // What the lock file says about its holder: an empty file or an ended holder is taken over
  // (done, or again when it changed meanwhile), this process itself ends the wait (done), a
  // live holder is waited for.
  Step examine_holder(Round* round) {
    // No lock file was seen, so there is no holder to judge; run goes on to try installing its
    // own.
    if (!watcher_.inode) return Step::wait;
    auto info = cache_.get(watcher_.inode, watcher_.mtime);
    if (!info) {
      // The file must be empty on both looks. One that gained content between them, or was
      // replaced by a filled one, is waited for instead.
      off_t size_before = watcher_.size;
      watcher_.reload_from_disk();
      if (size_before == 0 && watcher_.size == 0) {
        Debug::log_warn("[" + me_ + "] (euid " + std::to_string(::geteuid()) + ") The lock file “" + lockfile_ +
                        "” (owner " + std::to_string(watcher_.uid) + ", modified " + mtime_text(watcher_.mtime) +
                        ") is empty: the lock is taken over.");
        if (!take_over()) return Step::again;
        *round = {Round::installed};
        return Step::done;
      }
      // Content that cannot be read (a holder's lock file this process may not read) is
      // waited for like a live holder, rather than examined again at once, which would spin
      // until the wait time ran out.
      return Step::wait;
    }
    // Waiting would mean waiting for itself until the time ran out, so the wait ends here and
    // _safelock reports already_held.
    if (info->pid && *info->pid == me_) {
      watcher_.reload_from_disk();
      Debug::log_warn("[" + me_ + "] The lock file “" + lockfile_ + "” names this process (" + *info->pid + ", " +
                      info->rest + ", " + info->name + ", inode " + std::to_string(watcher_.inode) + ", modified " +
                      mtime_text(watcher_.mtime) +
                      "): the process already holds the lock and may not take it a second time.");
      *round = {Round::double_lock};
      return Step::done;
    }
    // Contents without a usable process id count as those of an ended process too.
    if (!_pid_is_alive(info->pid)) {
      if (take_over()) {
        Debug::log_warn("[" + me_ + "] " + std::to_string(::time(nullptr)) + " (euid " + std::to_string(::geteuid()) +
                        ") took over the lock file “" + lockfile_ + "” of the ended process " + info->name +
                        " (owner " + std::to_string(watcher_.uid) + ", pid " + info->pid.value_or("") + ", modified " +
                        mtime_text(watcher_.mtime) + ").");
        *round = {Round::installed};
        return Step::done;
      }
      // Without the reload the next turn would judge the old holder again, though a new lock file
      // is now in place.
      watcher_.reload_from_disk();
      return Step::again;
    }
    if (is_verbose())
      Debug::log_info("[" + me_ + "] waiting for the lock on “" + path_ + "” held by " + info->name + " (" +
                      info->pid.value_or("") + ")");
    return Step::wait;
  }

  // A change watch on the lock file as it is now (kept while it is the same file, unchanged).
  // False when the lock file went away meanwhile: then there is nothing to wait for.
  bool watch_current_lock_file() {
    // Keeps the existing watch across turns as long as inode and time are unchanged, instead of
    // setting up a new one for each check interval.
    if (watch_ && watched_inode_ && watcher_.inode && watcher_.inode == watched_inode_ &&
        watcher_.mtime == watched_mtime_)
      return true;
    for (;;) {
      Watch w = _generate_inotify_for_lock_file(lockfile_);
      // Reloaded after the watch is in place, never before: a change that fell between the last
      // look and the watch would raise no event, and shows up only in this comparison.
      watcher_.reload_from_disk();
      if (w.gone == INOTIFY_FILE_DISAPPEARED || !watcher_.inode) {
        watch_.reset();
        return false;
      }
      watch_ = std::move(w.inotify);
      if (watcher_.changed) continue;  // changed while the watch was set up: watch the new one
      watched_inode_ = watcher_.inode;
      watched_mtime_ = watcher_.mtime;
      return true;
    }
  }

  // Sleeps until the lock file changes or the check interval passes; true when this process
  // could install its lock file after a change.
  bool wait_for_change() {
    // The limit on the sleep is needed even with a watch, because a holder that dies leaves its
    // lock file unchanged and causes no event. Only the next turn finds its process gone.
    int ready = _select(watch_ ? &*watch_ : nullptr, TIME_BETWEEN_DOTLOCK_CHECKS);
    if (ready < 0) {
      // An interrupting signal is no failure; the loop simply checks everything again.
      if (errno != EINTR) throw std::runtime_error("poll() failed: " + errno_text(errno));
      return false;
    }
    if (ready == 0) return false;
    if (_try_to_install_lockfile(temp_, lockfile_)) return true;
    watcher_.reload_from_disk();
    // Events left unread would keep the descriptor readable, and each later wait would return at
    // once.
    if (watch_) watch_->poll();
    return false;
  }

  // References to strings owned by _lock_wait and its caller, which must outlive this object.
  const std::string& path_;
  const std::string& lockfile_;
  const std::string& temp_;
  WaitingTitle title_;
  LockWatcher watcher_;
  LockInfoCache cache_;
  const int waittime_;
  const time_t start_;
  const std::string me_;
  std::optional<Inotify> watch_;
  // 0 means that no lock file has been watched yet, so the shortcut in watch_current_lock_file
  // cannot apply.
  ino_t watched_inode_ = 0;
  std::int64_t watched_mtime_ = 0;
};

}  // namespace

// One full attempt at the lock, with a fresh temporary file. Creation failures come back as
// Round::failed with the errno, which _safelock may retry; failures during the wait are thrown.
Round _lock_wait(const std::string& path, SafeFileLock& lock, const std::string& lockfile) {
  TempLock temp = _write_temp_lock_file(lockfile);
  if (temp.status == NO_PERM_TO_WRITE_TO_DOTLOCK_DIR) return {Round::skipped};
  if (temp.status != 1) return {Round::failed, temp.error};
  // The lock object takes over the handle and the temporary name before the first attempt to
  // install, so they have an owner even if a later step throws.
  lock.set_filehandle_and_unlinker_after_lock(std::move(temp.fh), _temp(temp.name));
  // The usual case of a free lock ends here, without the watcher, the cache and the changed title
  // that LockWait brings.
  if (_try_to_install_lockfile(temp.name, lockfile)) return {Round::installed};
  return LockWait(path, lockfile, temp.name).run();
}

std::pair<LockStatus, std::optional<SafeFileLock>> _safelock(const std::string& path) {
  if (path.empty() || _has_forbidden_character(path)) {
    Debug::log_warn("Invalid path to lock given.");
    return {LockStatus::invalid, std::nullopt};
  }
  is_verbose();
  std::string lockfile = _calculate_lockfile(path);
  SafeFileLock lock = SafeFileLock::new_before_lock(lockfile, path);
  int attempts = 0;
  int last_error = 0;
  Round round{Round::failed};
  while (++attempts < MAX_LOCK_CREATE_ATTEMPTS) {
    round = _lock_wait(path, lock, lockfile);
    // Only a temporary file that could not be made is worth another try, which uses a new random
    // name. Every other outcome is final.
    if (round.kind != Round::failed) break;
    last_error = round.error;
  }
  switch (round.kind) {
    case Round::double_lock:
      return {LockStatus::already_held, std::nullopt};
    case Round::skipped:
      return {LockStatus::skipped, std::nullopt};
    case Round::installed:
      // Waiters that were killed left their temporary names here; only a holder clears them,
      // one at a time, and never the name of a process that is still alive.
      _remove_temp_lock_files_of_ended_processes(lockfile);
      return {LockStatus::locked, std::move(lock)};
    case Round::failed:
      break;
  }
  Debug::log_warn("The system failed to create the lock file “" + lockfile + "” after " + std::to_string(attempts) +
                  " attempts.");
  throw Exception::IO(
      "The system failed to create the lock file “[_1]” because of an error: [_2]", {lockfile, errno_text(last_error)},
      {{"function", "open"}, {"path", lockfile}, {"error", errno_text(last_error)}, {"errno", last_error}});
}

// An invalid path, a lock already held by this process and a skipped lock file all give nullopt; a
// caller that must tell them apart needs _safelock.
std::optional<SafeFileLock> safelock(const std::string& path) {
  auto [status, lock] = _safelock(path);
  if (status == LockStatus::locked) return std::move(lock);
  return std::nullopt;
}

std::optional<SafeFileLock> safelock_skip_dotlock_if_not_root(const std::string& path) {
  // Root does not get the skip: for it, a directory that refuses the lock file stays an error. A
  // skipped lock file comes back from safelock as nullopt.
  Local<bool> skip(SKIP_DOTLOCK_WHEN_NO_PERMS_, !is_root());
  return safelock(path);
}

// Removes the lock file only when it is still the one this lock installed, or when its contents
// name this process. True means that nothing of this lock is left to release; false means that it
// was lost, belongs to another or could not be removed.
bool safeunlock(SafeFileLock& lock) {
  const std::string lockfile = lock.get_path();
  // A closed handle marks a lock that was released before, so a second release is harmless and
  // succeeds.
  if (lock.has_handle() && !lock.get_filehandle().is_open()) return true;
  // Held while the lock file is checked and removed, so that no take-over happens in between
  // (see _overwrite_lockfile_if_inode_mtime_matches); closing the handle ends it.
  if (lock.get_filehandle().is_open())
    while (::flock(lock.get_filehandle().fileno(), LOCK_EX) != 0 && errno == EINTR) {
    }
  struct stat st;
  bool present = ::lstat(lockfile.c_str(), &st) == 0;
  if (!present) {
    Debug::log_warn("Lock lost for “" + lock.get_path_to_file_being_locked() + "”.");
    lock.close();
    return false;
  }
  if (lock.get_inode() && *lock.get_inode() == st.st_ino && lock.get_mtime_ns() &&
      *lock.get_mtime_ns() == mtime_ns_of(st)) {
    // Unlinked before the handle is closed, so the removal happens under the kernel lock. The
    // other way round, a waiter could replace the file in between and lose its new lock file here.
    if (::unlink(lockfile.c_str()) != 0) {
      int err = errno;
      Debug::log_warn("The system failed to remove the lock file “" + lockfile + "” (euid " +
                      std::to_string(::geteuid()) + ", egid " + std::to_string(::getegid()) + "): " + errno_text(err));
      lock.close();
      return false;
    }
    auto closed = lock.close();
    // Without a handle there is no result of a close, and the removal alone counts as success.
    return closed.value_or(true);
  }
  // The lock file differs from the recorded one, so its contents decide from here on, and the
  // kernel lock on the old handle is no longer needed.
  lock.close();
  auto contents = SafeFileLock::fetch_lock_contents_if_exists(lockfile);
  std::string me = std::to_string(::getpid());
  if (contents && contents->pid && *contents->pid == me) {
    ::unlink(lockfile.c_str());
    return true;
  }
  if (contents && contents->pid) {
    Debug::log_warn("[" + me + "] The lock file “" + lockfile + "” now belongs to process " + *contents->pid + " (" +
                    contents->name + ", inode " + std::to_string(st.st_ino) + ", modified " +
                    mtime_text(mtime_ns_of(st)) + "), not to this process " + me + " (" + program_invocation_name +
                    ", which installed inode " + std::to_string(lock.get_inode().value_or(0)) + ", modified " +
                    mtime_text(lock.get_mtime_ns().value_or(0)) + "): it is left in place.");
  }
  return false;
}

// Takes the path of the lock file, not of the file it protects; the name is not passed through
// _calculate_lockfile.
bool safeunlock(const std::string& lockfile) {
  if (lockfile.empty()) {
    Debug::log_warn("No lock given to release.");
    return false;
  }
  std::optional<SafeFileLock> lock;
  try {
    lock.emplace(lockfile, FileHandle(), std::nullopt);
  } catch (const std::exception& e) {
    Debug::log_warn("The system failed to make a lock object for the lock file “" + lockfile +
                    "”: " + Exception::get_string(e));
    return false;
  }
  return safeunlock(*lock);
}

bool safeunlock(Lock& lock) {
  // A skipped lock never had a lock file, so there is nothing to remove and the release succeeds.
  if (lock.is_skipped()) return true;
  if (!lock.get()) {
    Debug::log_warn("No lock given to release.");
    return false;
  }
  return safeunlock(*lock.get());
}

// A lock file left by an ended process counts as not locked. The answer is a snapshot and may be
// outdated as soon as it is returned, so it cannot replace taking the lock.
bool is_locked(const std::string& path) {
  auto contents = SafeFileLock::fetch_lock_contents_if_exists(_calculate_lockfile(path));
  return contents && _is_valid_pid(contents->pid) && _pid_is_alive(contents->pid);
}

// ---- Locked opens ----

int _sanitize_open_mode(int flags) noexcept {
  // Flags outside this list are dropped without notice: O_WRONLY | O_CREAT | O_SYNC becomes
  // O_WRONLY | O_CREAT.
  return flags & (O_RDONLY | O_WRONLY | O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_TRUNC | O_NONBLOCK);
}

// The plus sign counts as well, so "+<" gets the exclusive kernel lock although it starts out as a
// read.
bool _is_write_open_mode(std::string_view mode) noexcept { return mode.find_first_of(">+") != std::string_view::npos; }

bool _is_write_open_mode(int flags) noexcept { return flags & (O_WRONLY | O_RDWR); }

// Splits a combined argument such as ">>/a" into ">>" and "/a"; a plain "/a" is opened for
// reading. Spaces are kept as part of the path. A pipe sign is collected with the mode so that
// "|cmd" fails the list of accepted modes instead of passing as a file name.
std::optional<std::pair<std::string, std::string>> _get_open_args(std::string_view mode,
                                                                  std::optional<std::string> path) {
  std::string m(mode);
  if (!path) {
    auto end = m.find_first_not_of("<>+|");
    if (end == std::string::npos) end = m.size();
    path = m.substr(end);
    m = m.substr(0, end);
  }
  if (path->empty()) return std::nullopt;
  if (m.empty()) m = "<";
  static constexpr std::string_view accepted[] = {"<", ">", ">>", "+<", "+>", "+>>"};
  for (auto a : accepted)
    if (a == m) return std::make_pair(m, *path);
  return std::nullopt;
}

// Writers ask for an exclusive lock, readers for a shared one. An error is returned instead of
// thrown, so that _safe_open can close and unlock before raising it.
std::exception_ptr _do_flock_or_return_exception(const FileHandle& fh, bool write_mode, const std::string& path) {
  KeepErrno keep;
  const int op = write_mode ? (LOCK_EX | LOCK_NB) : (LOCK_SH | LOCK_NB);
  std::optional<double> started;
  for (;;) {
    if (::flock(fh.fileno(), op) == 0) return nullptr;
    int err = errno;
    if (err != EINTR && err != EWOULDBLOCK) return std::make_exception_ptr(flock_failure(path, err, op));
    double now = TimeHiRes::time();
    // The clock starts at the first refusal, and the second try follows without a pause. After
    // that each try is preceded by a sleep until MAX_FLOCK_WAIT is exceeded.
    if (!started) {
      started = now;
      continue;
    }
    if (now - *started > MAX_FLOCK_WAIT) return std::make_exception_ptr(_timeout_exception(path, MAX_FLOCK_WAIT));
    TimeHiRes::sleep(TIME_BETWEEN_FLOCK_CHECKS);
  }
}

// An empty Lock means that the file was not opened, with the reason in the log. Trouble with
// creating the lock file or waiting for either lock is thrown instead.
Lock safeopen(FileHandle& slot, std::string_view mode, const std::string& path) {
  auto args = _get_open_args(mode, path);
  if (!args) {
    Debug::log_warn("Invalid arguments to safeopen.");
    return {};
  }
  std::string m = args->first;
  return _safe_open(
      slot, _is_write_open_mode(m), args->second,
      [m](FileHandle& fh, const std::string& p) { return open_text_mode(fh, m, p); }, "safeopen");
}

Lock safeopen(FileHandle& slot, std::string_view mode_and_path) {
  auto args = _get_open_args(mode_and_path, std::nullopt);
  if (!args) {
    Debug::log_warn("Invalid arguments to safeopen.");
    return {};
  }
  return safeopen(slot, args->first, args->second);
}

Lock safeopen_skip_dotlock_if_not_root(FileHandle& slot, std::string_view mode, const std::string& path) {
  Local<bool> skip(SKIP_DOTLOCK_WHEN_NO_PERMS_, !is_root());
  return safeopen(slot, mode, path);
}

Lock safesysopen(FileHandle& slot, const std::string& path, int flags, std::optional<mode_t> permissions) {
  int clean = _sanitize_open_mode(flags);
  mode_t perms = permissions ? (*permissions & 0777) : 0666;
  std::optional<Umask> mask;
  // The mask is the complement of the wanted permissions: 0640 gives 07137. A umask applies to the
  // whole process, so files created while it is set, the lock file among them, fall under it too.
  if (permissions) mask.emplace(static_cast<mode_t>(~perms & 07777));
  return _safe_open(
      slot, _is_write_open_mode(clean), path,
      [clean, perms, permissions](FileHandle& fh, const std::string& p) {
        // With permissions the mask is already their complement (above); without, a new file
        // gets 0666 under the caller's mask.
        if (!FileUtils::Open::open_regular(fh, p, clean, permissions ? std::optional<mode_t>(perms) : std::nullopt)) {
          if (!SKIP_WARN_ON_OPEN_FAIL_) {
            // Saved before formatting and logging, then restored, since _safe_open passes this
            // errno on to its caller.
            int err = errno;
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d, %04o", clean, static_cast<unsigned>(perms));
            Debug::log_warn("sysopen(" + p + ", " + buf + "): " + FileUtils::Open::open_regular_error_text(err));
            errno = err;
          }
          return false;
        }
        return true;
      },
      "safesysopen");
}

Lock safesysopen_no_warn_on_fail(FileHandle& slot, const std::string& path, int flags,
                                 std::optional<mode_t> permissions) {
  Local<bool> quiet(SKIP_WARN_ON_OPEN_FAIL_, true);
  return safesysopen(slot, path, flags, permissions);
}

Lock safesysopen_skip_dotlock_if_not_root(FileHandle& slot, const std::string& path, int flags,
                                          std::optional<mode_t> permissions) {
  Local<bool> skip(SKIP_DOTLOCK_WHEN_NO_PERMS_, !is_root());
  return safesysopen(slot, path, flags, permissions);
}

// Reopens a handle in another mode and renews only the kernel lock. It takes no lock file, so a
// caller that needs one must hold it across the call. Descriptor 0 is refused along with closed
// handles.
bool safereopen(FileHandle& fh, std::string_view mode, const std::string& path) {
  // A caller's fault: the trace shows which caller.
  if (!fh.is_open() || fh.fileno() == 0)
    throw std::runtime_error(Carp::safe_longmess("safereopen needs an open file handle."));
  auto args = _get_open_args(mode, path);
  if (!args || _has_forbidden_character(args->second)) {
    Debug::log_warn("Invalid arguments to safereopen.");
    return false;
  }
  // Closing gives up the old kernel lock, and the new one comes only after the open. If the open
  // fails, the caller is left with a closed handle.
  fh.close();
  if (!open_text_mode(fh, args->first, args->second)) return false;
  if (auto error = _do_flock_or_return_exception(fh, _is_write_open_mode(args->first), args->second))
    std::rethrow_exception(error);
  return true;
}

bool safeclose(FileHandle& fh, Lock& lock, const std::function<void()>& before_close) {
  // The callback runs while the file is open and both locks are held, so it can still finish work
  // on the file.
  if (before_close) before_close();
  bool closed = true;
  if (fh.is_open()) {
    // A failed unlock is only logged, because closing the handle follows anyway.
    if (::flock(fh.fileno(), LOCK_UN) != 0) {
      const SafeFileLock* l = lock.get();
      Debug::log_warn("The system failed to release the kernel lock of “" + (l ? l->get_path() : std::string()) +
                      "”: " + errno_text(errno));
    }
    closed = fh.close();
  }
  // The lock file goes last, after the data handle is closed, so the next holder does not meet a
  // file that is still open here.
  bool unlocked = safeunlock(lock);
  // The lock is emptied even when the release failed, so it cannot be released a second time.
  lock.reset();
  return unlocked && closed;
}

}  // namespace Quorix::SafeFile
