/*
 * Replaces the content of a locked file by filling a new file beside it and renaming that over the
 * old name, so a reader opening the path gets either the old content or the new, never a mixture.
 * Both safe_replace_content forms wrap their text in a writer callback and end in the overload
 * taking a SafeFileLock, which does the work. The caller must already hold the lock file, and
 * keeps it afterwards. The handle returned is open on the new file, while the one passed in still
 * refers to the replaced one.
 */
#include "Quorix/SafeFile/Replace.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Text.hpp"

namespace Quorix::SafeFile::Replace {

namespace {

using Text::errno_text;

// The new file's name until it has replaced the path: removes it on every way out before that.
class NewFile {
 public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  // An empty path means there is nothing left to remove. errno is preserved because this also runs
  // while an error is on its way out.
  ~NewFile() {
    if (!path_.empty()) {
      KeepErrno keep;
      ::unlink(path_.c_str());
    }
  }
  void committed() { path_.clear(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

 private:
  std::string path_;
};

}  // namespace

// A rename is a change to the directory, so syncing the file alone does not make the new name
// durable.
void sync_directory_of(const std::string& path) {
  KeepErrno keep;
  std::string dir = _getdir(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    // The new content is in place; only its durability across a power loss is in doubt.
    Debug::log_warn("The system failed to flush the directory “" + dir + "” to disk: " + errno_text(errno));
  }
  if (fd >= 0) ::close(fd);
}

FileHandle locked_atomic_replace_contents(FileHandle& fh, const SafeFileLock& lock, const Writer& writer) {
  // LOCK_NB makes this fail at once if another open of the file holds a conflicting lock, instead
  // of waiting while the lock file is held.
  if (::flock(fh.fileno(), LOCK_EX | LOCK_NB) != 0)
    throw Exception::create_raw<Exception::PlainText>("The system failed to lock the file to replace it exclusively: " +
                                                      errno_text(errno));
  const std::string& path = lock.get_path_to_file_being_locked();
  if (path.empty()) throw std::runtime_error("The lock names no file to replace.");
  struct stat st = Autodie::stat(fh);
  // Drops the file type and keeps the mode bits: 0104755 becomes 04755, which also triggers the
  // chmod below, while 0100644 becomes 0644 and does not.
  const mode_t perms = st.st_mode & 07777;

  FileHandle out;
  std::string new_path;
  int err = 0;
  bool made = false;
  // Up to 99 names are tried, but only a name already in use (EEXIST) earns another attempt.
  for (int attempts = 1; attempts < 100; ++attempts) {
    new_path = _temp_name_for(path);
    if (FileUtils::Open::sysopen_with_real_perms(out, new_path, WRONLY_CREAT_EXCL, perms)) {
      made = true;
      break;
    }
    err = errno;
    if (err != EEXIST) break;
  }
  if (!made)
    throw Exception::TempFile("The system failed to create a temporary file “[_1]” because of an error: [_2]",
                              {new_path, errno_text(err)},
                              {{"path", new_path}, {"error", errno_text(err)}, {"errno", err}});
  // Created only once the file is ours, so a name that turned out to belong to someone else is
  // never unlinked.
  NewFile guard(new_path);
  // The permission bits of the old file are kept exactly, set-id bits included.
  if (perms & 07000) Autodie::chmod(perms, out);

  // Locked before the rename, so the file is already locked when it appears under the real path.
  // The lock belongs to the open file, not its name, and stays with the returned handle.
  if (::flock(out.fileno(), LOCK_EX) != 0) {
    int e = errno;
    throw Exception::IO(
        "The system failed to lock the file “[_1]” because of an error: [_2]", {new_path, errno_text(e)},
        {{"function", "flock"}, {"path", new_path}, {"error", errno_text(e)}, {"errno", e}, {"operation", LOCK_EX}});
  }

  bool accepted = writer(out, new_path, perms);
  if (!accepted) {
    KeepErrno keep;
    out.close();
    throw std::runtime_error("The new content was refused, so the file was not replaced.");
  }
  // Durable before visible: a crash after the rename must not leave an empty or partial file.
  if (::fsync(out.fileno()) != 0) {
    int e = errno;
    throw Exception::IO("The system failed to write “[_1]” to disk because of an error: [_2]",
                        {new_path, errno_text(e)},
                        {{"function", "fsync"}, {"path", new_path}, {"error", errno_text(e)}, {"errno", e}});
  }
  if (::rename(new_path.c_str(), path.c_str()) != 0) {
    int e = errno;
    out.close();
    throw Exception::IO(
        "The system failed to rename “[_1]” to “[_2]” because of an error: [_3]", {new_path, path, errno_text(e)},
        {{"function", "rename"}, {"tmpfile", new_path}, {"dstfile", path}, {"error", errno_text(e)}, {"errno", e}});
  }
  // The temporary name is gone after the rename, so the guard must no longer unlink it.
  guard.committed();
  sync_directory_of(path);
  return out;
}

FileHandle locked_atomic_replace_contents(FileHandle& fh, const Lock& lock, const Writer& writer) {
  // A skipped lock converts to true yet holds no object, so the pointer is tested rather than the
  // lock itself.
  const SafeFileLock* object = lock.get();
  if (!object)
    throw std::runtime_error("A file can only be replaced under its lock file, and no lock file is held for it.");
  return locked_atomic_replace_contents(fh, *object, writer);
}

FileHandle safe_replace_content(FileHandle& fh, const Lock& lock, const std::vector<std::string>& content) {
  return locked_atomic_replace_contents(fh, lock, [&content](FileHandle& out, const std::string&, mode_t) {
    // An empty list writes nothing and leaves the file empty.
    for (const auto& part : content) Autodie::print(out, part);
    return true;
  });
}

FileHandle safe_replace_content(FileHandle& fh, const Lock& lock, std::initializer_list<std::string_view> content) {
  std::vector<std::string> parts(content.begin(), content.end());
  return safe_replace_content(fh, lock, parts);
}

}  // namespace Quorix::SafeFile::Replace
