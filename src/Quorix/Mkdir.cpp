/*
 * Makes single directories or whole chains and reports a failed mkdir(2) as
 * Exception::DirectoryCreation. ensure_directory_existence_and_mode() also corrects the mode of a
 * target that exists, while make_missing() leaves existing directories alone. Both make
 * directories through _mkdir() and accept EEXIST when a directory is found there, so losing a race
 * to another process is no error. Where modes must come out exactly, a Umask object clears the
 * file-creation mask for the rest of the call.
 */
#include "Quorix/Mkdir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Umask.hpp"

namespace Quorix::Mkdir {

namespace {

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mode_text(std::optional<mode_t> mode) {
  if (!mode) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(*mode));
  return buf;
}

}  // namespace

bool _mkdir(const std::string& path, std::optional<mode_t> mode) {
  // c_str() would end at the NUL, and mkdir(2) would make a directory with the shortened name.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  return ::mkdir(path.c_str(), mode ? *mode : 0777) == 0;
}

int _chmod_or_die(const std::string& path, std::optional<mode_t> mode) {
  if (!mode) return 0;
  struct stat st = Autodie::stat(path);
  // st_mode also holds the file type, so only the permission bits are compared: 040755 masked with
  // 07777 is 0755. Equal modes skip the chmod, which only the owner or a privileged process may
  // do.
  if ((st.st_mode & 07777) == (*mode & 07777)) return 0;
  Autodie::chmod(*mode & 07777, path);
  return -1;
}

int _mkdir_or_chmod_if_exists_or_die(const std::string& path, std::optional<mode_t> mode) {
  int saved = errno;
  if (_mkdir(path, mode)) {
    // mkdir(2) drops the set-id and sticky bits; put them in where they were asked for.
    if (mode && (*mode & 07000)) _chmod_or_die(path, mode);
    errno = saved;
    return 1;
  }
  // Taken before is_dir(), whose stat call can overwrite errno.
  int err = errno;
  // EEXIST also comes back for a plain file of that name, hence the second test.
  if (err == EEXIST && is_dir(path)) {
    _chmod_or_die(path, mode);
    errno = saved;
    return 0;
  }
  errno = saved;
  throw Exception::DirectoryCreation(
      "The system failed to create the directory “[_1]” because of an error: [_2]", {path, std::strerror(err)},
      {{"path", path}, {"mode", mode_text(mode)}, {"error", std::strerror(err)}, {"errno", err}});
}

int ensure_directory_existence_and_mode(const std::string& path, std::optional<mode_t> mode) {
  if (Autodie::exists(path) && is_dir(path)) return _chmod_or_die(path, mode);

  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string parent;
  // "/a/b" splits into "", "a" and "b", which gives the parent "/a"; for "/a" the parent is empty
  // and the loop below makes it.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += (i ? "/" : "") + parts[i];

  std::optional<Umask> mask;
  // Without a mode the mask stays in force and trims the default 0777.
  if (mode) mask.emplace(0);

  if (!parent.empty() && Autodie::exists(parent) && is_dir(parent)) return _mkdir_or_chmod_if_exists_or_die(path, mode);
  if (parts.size() == 1) return _mkdir_or_chmod_if_exists_or_die(path, mode);

  int count = 0;
  std::string prefix = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    prefix += "/" + parts[i];
    // Empty parts come from doubled or trailing slashes. Existing directories on the way are not
    // counted and keep their modes.
    if (parts[i].empty() || is_dir(prefix)) continue;
    count += _mkdir_or_chmod_if_exists_or_die(prefix, mode);
  }
  return count;
}

int make_missing(const std::string& path, mode_t mode, bool respect_umask) {
  if (is_dir(path)) return 0;
  std::optional<Umask> mask;
  if (!respect_umask) mask.emplace(0);
  int made = 0;
  // The search starts at index 1 to pass over a leading slash: "/a/b" is tried as "/a" and then
  // "/a/b". The last round has end at npos, where substr() yields the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // A prefix that ends in a slash, such as "/a/" from "/a//b", names a directory already dealt
    // with.
    if (!prefix.empty() && prefix.back() != '/' && !is_dir(prefix)) {
      const int saved = errno;
      if (!_mkdir(prefix, mode)) {
        const int err = errno;
        errno = saved;
        if (err != EEXIST || !is_dir(prefix))
          throw Exception::DirectoryCreation(
              "The system failed to create the directory “[_1]” because of an error: [_2]",
              {prefix, std::strerror(err)},
              {{"path", prefix}, {"mode", mode_text(mode)}, {"error", std::strerror(err)}, {"errno", err}});
      } else {
        ++made;
      }
      errno = saved;
    }
    if (end == std::string::npos) break;
  }
  return made;
}

}  // namespace Quorix::Mkdir
