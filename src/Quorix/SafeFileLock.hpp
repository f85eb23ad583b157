// Quorix::SafeFileLock: one lock file (see Quorix/SafeFile.hpp): where it is, which file it
// locks, the open handle of the file that became the lock file, and the identity (inode and
// modification time) the lock file had when this process installed it. Release compares that
// identity with the lock file on disk, so a process never removes a lock that another process
// has taken over since.
//
//   auto lock = Quorix::SafeFileLock::new_before_lock(lockfile, path);    // paths only
//   lock.set_filehandle_and_unlinker_after_lock(std::move(fh), _temp{tmp}); // per attempt
//   ...
//   auto c = Quorix::SafeFileLock::fetch_lock_contents_if_exists(lockfile); // who holds it?
//
// The lock file holds two lines: the holder's process id and its program name. Readers read
// at most MAX_LOCKFILE_SIZE bytes. Move-only; destroying it removes the temporary name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Quorix/FileHandle.hpp"
#include "Quorix/SafeFile/_temp.hpp"

namespace Quorix {

class SafeFileLock {
 public:
  static constexpr std::size_t MAX_LOCKFILE_SIZE = 8192;

  // A lock for a lock file path. With an open handle, first writes the lock content into it.
  // Records the lock file's identity (from the handle, else from the path).
  SafeFileLock(std::string lockfile, FileHandle fh, std::optional<std::string> locked_path);
  // A lock that knows only its paths, before any attempt to take it.
  static SafeFileLock new_before_lock(std::string lockfile, std::string locked_path);

  SafeFileLock(SafeFileLock&&) noexcept = default;
  SafeFileLock& operator=(SafeFileLock&&) noexcept = default;

  // After one attempt: the attempt's open handle and the guard of its temporary name; the
  // identity is taken from the handle.
  SafeFileLock& set_filehandle_and_unlinker_after_lock(FileHandle fh, SafeFile::_temp guard);
  SafeFileLock& set_filehandle(FileHandle fh);

  const std::string& get_path() const noexcept { return path_; }
  const FileHandle& get_filehandle() const noexcept { return fh_; }
  FileHandle& get_filehandle() noexcept { return fh_; }
  std::optional<ino_t> get_inode() const noexcept { return inode_; }
  // Modification time in whole seconds, and exactly (nanoseconds since the epoch).
  std::optional<time_t> get_mtime() const noexcept;
  std::optional<std::int64_t> get_mtime_ns() const noexcept { return mtime_ns_; }
  // Throws a plain error text when no locked path is recorded.
  const std::string& get_path_to_file_being_locked() const;
  // The lock file path, the handle, the inode and the modification time (whole seconds), in
  // one answer: what a release compares with the lock file on disk.
  struct PathFhInodeMtime {
    const std::string& path;
    const FileHandle& fh;
    std::optional<ino_t> inode;
    std::optional<time_t> mtime;
  };
  PathFhInodeMtime get_path_fh_inode_mtime() const noexcept { return {path_, fh_, inode_, get_mtime()}; }
  bool has_handle() const noexcept { return had_handle_; }

  // The status of the handle when it is open, else of the lock file path (following links,
  // or not for lstat_ar); nothing when the query fails.
  std::optional<struct stat> stat_ar() const;
  std::optional<struct stat> lstat_ar() const;

  // With a handle: closes it (the temporary-name guard stays) and gives the close's result.
  // Without: drops the guard, which removes the temporary name, and gives nothing.
  std::optional<bool> close();

  // Writes "<pid>\n<program name>\n" completely. On failure closes the handle, removes the
  // file at lockfile and throws Exception::IO (metadata "path", "error", "errno").
  static bool write_lock_contents(FileHandle& fh, const std::string& lockfile);

  struct Contents {
    std::optional<std::string> pid;  // first run of digits of the first line
    std::string name;                // second line, or "unknown"
    std::string rest;                // the rest, or "unknown"
    FileHandle fh;                   // the open read handle
  };
  // Nothing when the lock file does not exist; plain error texts when the path is empty or
  // the file cannot be opened or read.
  static std::optional<Contents> fetch_lock_contents_if_exists(const std::string& lockfile);

 private:
  SafeFileLock() = default;
  void record_identity();

  std::string path_;
  FileHandle fh_;
  bool had_handle_ = false;
  std::optional<std::string> locked_path_;
  std::optional<ino_t> inode_;
  std::optional<std::int64_t> mtime_ns_;
  std::optional<SafeFile::_temp> guard_;
};

}  // namespace Quorix
