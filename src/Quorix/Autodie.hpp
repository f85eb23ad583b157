// Quorix::Autodie: file system calls that either succeed or throw.
//
//   Quorix::FileHandle fh;
//   Quorix::Autodie::open(fh, "<", path);                 // throws Exception::IO on failure
//   struct stat st = Quorix::Autodie::stat(fh);
//   if (Quorix::Autodie::exists(path)) ...                  // false only for "no such file"
//   Quorix::Autodie::print(fh, header, body);               // the whole text, or it throws
//   Quorix::Autodie::unlink_if_exists(path);                // a missing file is no error
//
// Failures are Quorix::Exception::IO objects whose metadata names the call ("function"), the
// error text ("error") and number ("errno") and, where there is one, the path ("path"); open
// failures add "mode" and the file's "immutable" and "append_only" attributes, pipe opens the
// "command". The role tells the kind of failure: IO::StatError (exists, exists_nofollow, stat,
// lstat), IO::CloseError, IO::FcntlError, IO::ExecError (a command or fork of a pipe mode) and
// IO::FileOpenError; the other calls throw IO itself. Argument errors (no mode, an unknown
// mode) are plain error texts. exists refuses to run while the program is still starting
// (before main: an initialiser must not depend on files). Every function
// leaves errno as it was before the call, also when it throws. Nothing is retried, except a
// write or read interrupted by a signal. A path holding a NUL byte fails with EINVAL rather
// than being cut short.
//
// Open modes: "<" read, ">" write (create, truncate), ">>" append (create), "+<" read-write,
// "+>" read-write (create, truncate), "+>>" read-append (create); and the two pipe modes:
// "-|" reads the output of a command, "|-" writes to its input. A command runs from its
// argument list (the target and further arguments, or the target split at white space), never
// through a shell. A pipe mode without a target forks: the parent gets the child's process id
// and the pipe, the child gets 0 and its standard output ("-|") or input ("|-") on the pipe.
// Every descriptor is opened close-on-exec.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/FileHandle.hpp"

namespace Quorix::Autodie {

// The "error" of exists' refusal during the program's start.
inline constexpr std::string_view START_PHASE_ERROR = "exists() cannot be called before main() runs.";

// The program's start: from its first initialiser until main runs. The build links every
// program with -Wl,--wrap=main; the wrap (Autodie/Start.cpp, linked only into wrapped programs)
// calls begin before the other initialisers and end as main is entered. A program without
// the wrap never counts as starting.
namespace Start {
void begin() noexcept;
void end() noexcept;
}  // namespace Start

// Makes sure the named functions can be called: every function is linked in, so this only
// refuses an unknown name (Exception::ModuleLoadFailure).
void import(std::initializer_list<std::string_view> names);

// Opens into the slot (an open slot is closed first). Returns 1, or for a pipe mode the child's
// process id (0 in the forked child).
long open(FileHandle& slot, std::string_view mode, const std::optional<std::string>& target,
          const std::vector<std::string>& further = {});
inline long open(FileHandle& slot, std::string_view mode, const std::string& target) {
  return open(slot, mode, std::optional<std::string>(target));
}
inline long open(FileHandle& slot, std::string_view mode, const char* target) {
  return open(slot, mode, std::optional<std::string>(target));
}

// Closes the handle; the file name is for the error only.
bool close(FileHandle& fh, std::string_view filename = {});

// True when the path exists (following symbolic links), false for "no such file"; any other
// failure (no search permission, ...) throws.
bool exists(const std::string& path);
// The same without following a final symbolic link.
bool exists_nofollow(const std::string& path);

struct stat stat(const std::string& path);
struct stat stat(const FileHandle& fh);
struct stat lstat(const std::string& path);

// fcntl(2); returns the call's result.
int fcntl(const FileHandle& fh, int cmd, long value);

bool chmod(mode_t permissions, const std::string& path);
bool chmod(mode_t permissions, const FileHandle& fh);

// Writes the values in order, completely: a short write is continued.
bool print(const FileHandle& fh, std::initializer_list<std::string_view> values);
inline bool print(const FileHandle& fh, std::string_view value) { return print(fh, {value}); }
template <class... T>
requires(sizeof...(T) > 1) bool print(const FileHandle& fh, const T&... values) {
  return print(fh, {std::string_view(values)...});
}

// lseek(2); returns the new position.
off_t seek(const FileHandle& fh, off_t position, int whence);
bool truncate(const FileHandle& fh, off_t length);

// True when the file was removed or renamed, false when it did not exist.
bool unlink_if_exists(const std::string& path);
bool rename_if_exists(const std::string& old_path, const std::string& new_path);

}  // namespace Quorix::Autodie
