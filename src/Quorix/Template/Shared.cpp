/*
 * Reads template sources and compiled templates from disk and decides whether a compiled one may
 * stand in for its source. _compiled_is_current compares times and file attributes, _load_compiled
 * turns a compiled file into a document, and _template_content delivers source text with its
 * modification time. Failures of the two readers come back as error text in the result. Both
 * compiled-file functions apply the same ownership and mode test.
 */
#include "Quorix/Template/Shared.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Quorix/FileHandle.hpp"
#include "Quorix/LoadFile/ReadFast.hpp"

namespace Quorix::Template::Shared {
namespace {

constexpr std::string_view kLoadError = "The compiled template could not load ";

Engine::LoadResult load_error(const std::string& path, const std::string& why) {
  Engine::LoadResult r;
  r.error = std::string(kLoadError) + path + ": " + why;
  return r;
}

}  // namespace

std::map<std::string, std::string>& loaded_compiled_files() {
  static std::map<std::string, std::string> files;
  return files;
}

// Accepts regular files owned by root or the effective user. Mode 0644 passes; 0664 fails on the
// group write bit.
bool trusted_compiled_file(const struct stat& st) noexcept {
  // Someone else's file, or one that others may change, could make us render their data.
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && S_ISREG(st.st_mode);
}

// err holds the first failure, and each later step runs only while it is zero. That keeps errno
// from being overwritten and avoids using a descriptor that never opened. Text and time are set
// only when every step, close included, has succeeded.
Engine::ContentResult _template_content(Engine::Provider&, const std::string& path) {
  Engine::ContentResult r;
  if (path.empty()) {
    r.error = "No path was given.";
    return r;
  }
  FileHandle fh(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  int err = 0;
  if (!fh) {
    err = errno;
  } else {
    try {
      LoadFile::ReadFast::read_all_fast(fh, text);
    } catch (const std::exception&) {
      // An exception need not leave errno set; EIO keeps err nonzero, since zero would count as
      // success.
      err = errno ? errno : EIO;
    }
  }
  struct stat st {};
  if (!err && ::fstat(fh.fileno(), &st) != 0) err = errno;
  if (!err && st.st_mtime == 0) err = EINVAL;  // a source without a time cannot be cached safely
  if (!err && !fh.close()) err = errno;
  if (err) {
    r.error = path + ": " + std::strerror(err);
    return r;
  }
  r.text = std::move(text);
  r.modtime = static_cast<std::int64_t>(st.st_mtime);
  return r;
}

Engine::LoadResult _load_compiled(Engine::Provider&, const std::string& compiled_path) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  FileHandle fh(::open(compiled_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fh) return load_error(compiled_path, std::strerror(errno));
  // The file we read is the file we checked: the owner test is made on the open descriptor.
  struct stat st {};
  if (::fstat(fh.fileno(), &st) != 0) return load_error(compiled_path, std::strerror(errno));
  if (!trusted_compiled_file(st))
    return load_error(compiled_path, "the file is not owned by a trusted user or is writable by others");
  std::string data;
  try {
    LoadFile::ReadFast::read_all_fast(fh, data);
  } catch (const std::exception& e) {
    return load_error(compiled_path, e.what());
  }
  std::string why;
  auto doc = Engine::Document::from_compiled_text(data, &why);
  if (!doc) return load_error(compiled_path, why);
  // Recorded only after the text has become a document, so failed loads leave no entry. Loading
  // the same path again rewrites the same entry.
  loaded_compiled_files()[compiled_path] = compiled_path;
  Engine::LoadResult r;
  r.doc = std::move(doc);
  return r;
}

// Returns the shared modification time if the compiled file is usable, 0 if it is not, and nothing
// if the source's time can't be determined. A source_mtime of 0 means unknown and makes the
// provider look it up.
std::optional<std::int64_t> _compiled_is_current(Engine::Provider& provider, const std::string& path,
                                                 std::int64_t source_mtime) {
  const std::string compiled = provider._compiled_filename(path);
  if (compiled.empty()) return 0;
  // AT_EACCESS tests with the effective user and group, the identity that open() uses; plain
  // access checks use the real one.
  if (::faccessat(AT_FDCWD, compiled.c_str(), R_OK, AT_EACCESS) != 0) return 0;
  struct stat st {};
  if (::stat(compiled.c_str(), &st) != 0) return 0;
  if (st.st_size == 0 || st.st_mtime == 0) return 0;
  if (!trusted_compiled_file(st)) return 0;
  std::int64_t t = source_mtime;
  if (!t) {
    auto m = provider._template_modified(path);
    if (!m || !*m) return std::nullopt;
    t = *m;
  }
  // The times must be equal, not merely newer: with a source at 100, a compiled file at 100 gives
  // 100, but one at 105 gives 0. Whatever writes compiled files must therefore copy the source's
  // time onto them.
  return static_cast<std::int64_t>(st.st_mtime) == t ? t : 0;
}

}  // namespace Quorix::Template::Shared
