/*
 * Wraps file system calls so that a failure becomes an exception carrying the call's name, error
 * text and number. The functions that make system calls share one pattern: a KeepErrno guard, a
 * check for NUL bytes in paths, the call itself, and then errno handed to fail, which builds the
 * message and metadata and throws. open branches further, into a plain file, a spawned command or
 * a fork of this process, and puts the resulting descriptor into the caller's FileHandle. The one
 * piece of shared state is the start flag, which exists consults.
 */
#include "Quorix/Autodie.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Attr.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Text.hpp"

extern char** environ;

namespace Quorix::Autodie {

namespace {

// c_str() ends at the first NUL, so without this check a path "a\0b" would act on the file "a".
// Callers report such a path as EINVAL without making the system call.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Throws the failure of a call as role E (Exception::IO or one of its roles).
template <class E = Exception::IO>
[[noreturn]] void fail(std::string phrase, std::vector<Value> args, Value meta, const char* function, int err) {
  meta["function"] = function;
  meta["error"] = std::strerror(err);
  meta["errno"] = err;
  // The error text goes in last, so its placeholder is one past the caller's own arguments: with
  // {path} given, the path is [_1] and the error [_2].
  args.emplace_back(std::strerror(err));
  throw E(std::move(phrase), std::move(args), std::move(meta));
}

// A null path means the call was made on a file handle, which has no path to name in the message
// or the metadata.
[[noreturn]] void stat_fail(const char* function, const std::string* path, int err) {
  using E = Exception::IO::StatError;
  if (path)
    fail<E>("The system failed to obtain information about “[_1]” because of an error: [_2]", {*path},
            {{"path", *path}}, function, err);
  fail<E>("The system failed to obtain information about a file handle because of an error: [_1]", {}, Value::object(),
          function, err);
}

// Whether the program is still starting; see Start::begin.
constinit bool starting = false;

// For a plain file the flags go to open(2) and both pipe members are false. A pipe mode sets one
// of the two members and leaves the flags at 0, unused.
struct Mode {
  int flags;
  bool pipe_read;
  bool pipe_write;
};

// The match is exact: "< " or "r" gives nullopt, which open turns into an error.
std::optional<Mode> parse_mode(std::string_view mode) {
  if (mode == "<") return Mode{O_RDONLY, false, false};
  if (mode == ">") return Mode{O_WRONLY | O_CREAT | O_TRUNC, false, false};
  if (mode == ">>") return Mode{O_WRONLY | O_CREAT | O_APPEND, false, false};
  if (mode == "+<") return Mode{O_RDWR, false, false};
  if (mode == "+>") return Mode{O_RDWR | O_CREAT | O_TRUNC, false, false};
  if (mode == "+>>") return Mode{O_RDWR | O_CREAT | O_APPEND, false, false};
  if (mode == "-|") return Mode{0, true, false};
  if (mode == "|-") return Mode{0, false, true};
  return std::nullopt;
}

// A run of white space counts as one separator, so no empty words arise, and quotes have no
// meaning: the text ls "a b" gives the three words ls, "a and b". A blank text gives an empty
// list, which spawn_pipe refuses.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Text::is_space(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !Text::is_space(s[j])) ++j;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// The pipe: [0] read end, [1] write end, both close-on-exec.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// A command's pipe: returns the child's pid or -1 with errno set.
long spawn_pipe(FileHandle& slot, bool reading, const std::vector<std::string>& argv) {
  // Without a first word args[0] would be the null terminator, so an empty command is reported as
  // a program that was not found.
  if (argv.empty()) {
    errno = ENOENT;
    return -1;
  }
  for (const auto& a : argv)
    if (has_nul(a)) {
      errno = EINVAL;
      return -1;
    }
  int fds[2];
  if (!make_pipe(fds)) return -1;
  // When this process reads, the child writes into fds[1] and we keep fds[0]; when it writes, the
  // roles are swapped.
  int child_end = reading ? fds[1] : fds[0];
  int our_end = reading ? fds[0] : fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not inherit close-on-exec, so the child keeps its end as descriptor
  // 1 or 0 while both original pipe descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, child_end, reading ? 1 : 0);
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // Once the spawn has been tried, the parent must also drop its copy of the child's end: a reader
  // that still held the write end would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(child_end);
  if (rc != 0) {
    ::close(our_end);
    // posix_spawnp returns its error number instead of setting errno. It is stored after the
    // close, which could overwrite errno itself.
    errno = rc;
    return -1;
  }
  slot = FileHandle(our_end, pid);
  return pid;
}

// A pipe to a forked copy of this process.
long fork_pipe(FileHandle& slot, bool reading) {
  int fds[2];
  if (!make_pipe(fds)) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    // The two closes may change errno, so the fork's error is set aside and put back for the
    // caller.
    int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = err;
    return -1;
  }
  if (pid == 0) {
    // The child's end replaces its standard output or input, after which both original descriptors
    // are surplus. The slot is emptied because the child talks through descriptor 1 or 0, not
    // through the handle.
    int child_end = reading ? fds[1] : fds[0];
    ::dup2(child_end, reading ? 1 : 0);
    ::close(fds[0]);
    ::close(fds[1]);
    slot = FileHandle();
    return 0;
  }
  ::close(reading ? fds[1] : fds[0]);
  slot = FileHandle(reading ? fds[0] : fds[1], pid);
  return pid;
}

}  // namespace

// The flag is constant-initialised, so a value set by a very early initialiser is not overwritten
// when this unit's own initialisation runs.
void Start::begin() noexcept { starting = true; }
void Start::end() noexcept { starting = false; }

void import(std::initializer_list<std::string_view> names) {
  static constexpr std::string_view known[] = {
      "open", "close",    "exists",           "exists_nofollow", "stat", "lstat", "fcntl", "chmod", "print",
      "seek", "truncate", "unlink_if_exists", "rename_if_exists"};
  for (auto n : names) {
    // Only the part after the last "::" is compared, so "stat" and "Some::Module::stat" both pass.
    auto pos = n.rfind("::");
    std::string_view fn = pos == std::string_view::npos ? n : n.substr(pos + 2);
    bool found = false;
    for (auto k : known) found = found || k == fn;
    if (!found)
      throw Exception::ModuleLoadFailure("The system failed to load the module “[_1]”.",
                                         {"Quorix::Autodie::Function::" + std::string(fn)},
                                         {{"module", "Quorix::Autodie::Function::" + std::string(fn)}});
  }
}

long open(FileHandle& slot, std::string_view mode, const std::optional<std::string>& target,
          const std::vector<std::string>& further) {
  KeepErrno keep;
  if (mode.empty()) throw std::runtime_error("An open mode is required to open a file.");
  auto m = parse_mode(mode);
  if (!m) throw std::runtime_error("“" + std::string(mode) + "” is not a known open mode.");
  bool pipe = m->pipe_read || m->pipe_write;
  // The mode is checked before this close, so an unknown mode leaves an open slot untouched. A
  // failure further down happens after the slot has given up its earlier file.
  if (slot.is_open()) slot.close();

  if (!target) {
    if (!pipe)
      throw std::runtime_error("The open mode “" + std::string(mode) +
                               "” needs a path: only a pipe mode can open without one.");
    long pid = fork_pipe(slot, m->pipe_read);
    if (pid < 0) {
      // Taken before the message is built, since allocating and formatting may change errno.
      int err = errno;
      fail<Exception::IO::ExecError>("The system failed to fork a process because of an error: [_1]", {},
                                     Value::object(), "fork", err);
    }
    return pid;
  }

  if (pipe) {
    std::vector<std::string> argv;
    // A lone target is split into words, so "ls -l dir" runs ls with two arguments. With further
    // arguments the target is the program name as it stands, spaces included, and no argument is
    // split.
    if (further.empty()) {
      argv = split_words(*target);
    } else {
      argv.push_back(*target);
      argv.insert(argv.end(), further.begin(), further.end());
    }
    long pid = spawn_pipe(slot, m->pipe_read, argv);
    if (pid < 0) {
      int err = errno;
      // The error names the program without its arguments: for "nosuch -x" that is "nosuch". A
      // blank target has no first word and gives an empty name.
      std::string command = further.empty() ? (argv.empty() ? std::string() : argv[0]) : *target;
      fail<Exception::IO::ExecError>("The system failed to run the command “[_1]” because of an error: [_2]", {command},
                                     {{"command", command}}, "exec", err);
    }
    return pid;
  }

  if (!further.empty()) throw std::runtime_error("The open mode “" + std::string(mode) + "” takes exactly one path.");
  int fd = -1;
  // This value stands when the path holds a NUL byte and open(2) is not tried.
  int err = EINVAL;
  if (!has_nul(*target)) {
    // The process's umask takes its bits out of 0666 when the call creates the file.
    fd = ::open(target->c_str(), m->flags | O_CLOEXEC, 0666);
    err = errno;
  }
  if (fd < 0) {
    // An immutable or append-only file can refuse a write that its permissions allow, so the error
    // reports both attributes. The open's error number was saved above, before this lookup.
    auto attr = FileUtils::Attr::get_file_or_fh_attributes(*target);
    fail<Exception::IO::FileOpenError>(
        "The system failed to open the file “[_1]” (mode “[_2]”) because of an error: [_3]",
        {*target, std::string(mode)},
        {{"mode", std::string(mode)},
         {"path", *target},
         {"immutable", attr.IMMUTABLE ? 1 : 0},
         {"append_only", attr.APPEND_ONLY ? 1 : 0}},
        "open", err);
  }
  slot = FileHandle(fd);
  return 1;
}

bool close(FileHandle& fh, std::string_view filename) {
  KeepErrno keep;
  if (fh.close()) return true;
  int err = errno;
  std::string name(filename);
  // A failed close with errno 0 and a child status means that the descriptor closed but the
  // command ended badly, so the error carries the wait status instead of an errno.
  if (err == 0 && fh.child_status() != 0) {
    throw Exception::IO::CloseError("The command that wrote to or read from “[_1]” ended with the wait status [_2].",
                                    {name, fh.child_status()},
                                    {{"function", "close"}, {"filename", name}, {"status", fh.child_status()}});
  }
  fail<Exception::IO::CloseError>("The system failed to close the file “[_1]” because of an error: [_2]", {name},
                                  {{"filename", name}}, "close", err);
}

bool exists(const std::string& path) {
  KeepErrno keep;
  // An initialiser must not look at files: whatever it found would be taken for the state of
  // the request that the program serves.
  if (starting)
    throw Exception::IO::StatError("The system cannot check “[_1]” before the program has started.", {path},
                                   {{"function", "stat"}, {"path", path}, {"error", std::string(START_PHASE_ERROR)}});
  struct ::stat st;
  if (has_nul(path)) stat_fail("stat", &path, EINVAL);
  if (::stat(path.c_str(), &st) == 0) return true;
  // A dangling symbolic link also gives ENOENT and so counts as missing here, while
  // exists_nofollow finds the link itself. A path that runs through a plain file gives ENOTDIR and
  // throws.
  if (errno == ENOENT) return false;
  stat_fail("stat", &path, errno);
}

bool exists_nofollow(const std::string& path) {
  KeepErrno keep;
  struct ::stat st;
  if (has_nul(path)) stat_fail("lstat", &path, EINVAL);
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  stat_fail("lstat", &path, errno);
}

struct stat stat(const std::string& path) {
  KeepErrno keep;
  struct ::stat st;
  if (has_nul(path)) stat_fail("stat", &path, EINVAL);
  if (::stat(path.c_str(), &st) != 0) stat_fail("stat", &path, errno);
  return st;
}

struct stat lstat(const std::string& path) {
  KeepErrno keep;
  struct ::stat st;
  if (has_nul(path)) stat_fail("lstat", &path, EINVAL);
  if (::lstat(path.c_str(), &st) != 0) stat_fail("lstat", &path, errno);
  return st;
}

struct stat stat(const FileHandle& fh) {
  KeepErrno keep;
  struct ::stat st;
  if (::fstat(fh.fileno(), &st) != 0) stat_fail("fstat", nullptr, errno);
  return st;
}

int fcntl(const FileHandle& fh, int cmd, long value) {
  KeepErrno keep;
  int r = ::fcntl(fh.fileno(), cmd, value);
  // Commands such as F_GETFD return flags, with 0 a valid answer, so -1 alone marks a failure.
  if (r == -1)
    fail<Exception::IO::FcntlError>("The system failed to control a file handle because of an error: [_1]", {},
                                    Value::object(), "fcntl", errno);
  return r;
}

bool chmod(mode_t permissions, const std::string& path) {
  KeepErrno keep;
  int err = EINVAL;
  if (!has_nul(path)) {
    if (::chmod(path.c_str(), permissions) == 0) return true;
    err = errno;
  }
  char buf[16];
  // Permissions are reported in octal with at least four digits, so 0644 appears as "0644" and not
  // as the decimal 420.
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(permissions));
  fail("The system failed to set the permissions of “[_1]” to “[_2]” because of an error: [_3]", {path, buf},
       {{"path", path}, {"permissions", buf}}, "chmod", err);
}

bool chmod(mode_t permissions, const FileHandle& fh) {
  KeepErrno keep;
  if (::fchmod(fh.fileno(), permissions) == 0) return true;
  int err = errno;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(permissions));
  fail("The system failed to set the permissions of a file handle to “[_1]” because of an error: [_2]", {buf},
       {{"permissions", buf}}, "fchmod", err);
}

bool print(const FileHandle& fh, std::initializer_list<std::string_view> values) {
  KeepErrno keep;
  std::size_t total = 0;
  // The sum serves the error text: a failure part way through reports the length of the whole
  // request, not what was left.
  for (auto v : values) total += v.size();
  for (auto v : values) {
    const char* p = v.data();
    std::size_t left = v.size();
    while (left > 0) {
      ssize_t n = ::write(fh.fileno(), p, left);
      if (n > 0) {
        // After a short write the rest is tried again: of 10 bytes with 4 written, the pointer
        // moves on by 4 and 6 remain.
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // On a non-blocking descriptor that is full, wait without a time limit until it can take
      // data. print therefore blocks there too instead of returning with part of the text written.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd pfd{fh.fileno(), POLLOUT, 0};
        ::poll(&pfd, 1, -1);
        continue;
      }
      // A write that makes no progress cannot complete.
      int err = n == 0 ? EIO : errno;
      fail("The system failed to write [_1] bytes to a file because of an error: [_2]", {static_cast<long long>(total)},
           {{"length", total}}, "write", err);
    }
  }
  return true;
}

off_t seek(const FileHandle& fh, off_t position, int whence) {
  KeepErrno keep;
  off_t r = ::lseek(fh.fileno(), position, whence);
  // lseek returns the new offset from the start of the file, so -1 cannot be a position, even when
  // the caller passes a negative distance with SEEK_CUR.
  if (r == static_cast<off_t>(-1))
    fail("The system failed to move to position [_1] of a file because of an error: [_2]",
         {static_cast<long long>(position)}, {{"position", static_cast<long long>(position)}, {"whence", whence}},
         "lseek", errno);
  return r;
}

bool truncate(const FileHandle& fh, off_t length) {
  KeepErrno keep;
  if (::ftruncate(fh.fileno(), length) == 0) return true;
  fail("The system failed to truncate a file to [_1] bytes because of an error: [_2]", {static_cast<long long>(length)},
       {{"length", static_cast<long long>(length)}}, "ftruncate", errno);
}

bool unlink_if_exists(const std::string& path) {
  KeepErrno keep;
  int err = EINVAL;
  if (!has_nul(path)) {
    if (::unlink(path.c_str()) == 0) return true;
    // ENOENT covers a missing parent directory as well, so that case also returns false.
    if (errno == ENOENT) return false;
    err = errno;
  }
  fail("The system failed to remove “[_1]” because of an error: [_2]", {path}, {{"path", path}}, "unlink", err);
}

bool rename_if_exists(const std::string& old_path, const std::string& new_path) {
  KeepErrno keep;
  int err = EINVAL;
  if (!has_nul(old_path) && !has_nul(new_path)) {
    if (::rename(old_path.c_str(), new_path.c_str()) == 0) return true;
    if (errno == ENOENT) {
      // Only a missing source is forgiven; a missing target directory is an error.
      struct ::stat st;
      // lstat looks at the link itself, so a dangling symbolic link counts as an existing source.
      // If the source is there, the missing part belongs to the new path.
      if (::lstat(old_path.c_str(), &st) != 0 && errno == ENOENT) return false;
      // The lstat may have left another error, such as EACCES; the report must name the one from
      // rename.
      errno = ENOENT;
    }
    err = errno;
  }
  fail("The system failed to rename “[_1]” to “[_2]” because of an error: [_3]", {old_path, new_path},
       {{"path", old_path}, {"new_path", new_path}}, "rename", err);
}

}  // namespace Quorix::Autodie
