#include "Quorix/FileUtils/Write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/Rand.hpp"
#include "Quorix/SafeFile/Replace.hpp"

namespace Quorix::FileUtils::Write {

namespace {

[[noreturn]] void fail(const std::string& path, const char* what, int err) {
  throw Exception::IO("The system could not write the file “[_1]” ([_2]): [_3]", {path, what, std::strerror(err)},
                      {{"path", path}, {"error", std::strerror(err)}});
}

Rand::TmpFile open_tmp(const std::string& path, const Options& options) {
  if (options.tmp_path.empty())
    return Rand::get_tmp_file_by_name(options.tmp_template.empty() ? path : options.tmp_template, options.tmp_suffix);
  Rand::TmpFile tmp{options.tmp_path, {}};
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  bool opened = Open::sysopen_with_real_perms(tmp.handle, tmp.path, flags, 0600);
  if (!opened && errno == EEXIST) {
    ::unlink(tmp.path.c_str());
    opened = Open::sysopen_with_real_perms(tmp.handle, tmp.path, flags, 0600);
  }
  if (!opened) fail(path, "open", errno);
  return tmp;
}

}  // namespace

void overwrite(const std::string& path, mode_t mode, const Writer& writer, const Options& options) {
  Rand::TmpFile tmp = open_tmp(path, options);
  Finally remove_tmp{[&] { ::unlink(tmp.path.c_str()); }};
  FileHandle fh(tmp.handle.release());
  Autodie::chmod(mode & 07777, fh);
  writer(fh);
  if (::fsync(fh.fileno()) != 0) fail(path, "fsync", errno);
  Autodie::close(fh, tmp.path);
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) fail(path, "rename", errno);
  remove_tmp.skip();
  SafeFile::Replace::sync_directory_of(path);
}

void overwrite(const std::string& path, std::string_view content, mode_t mode, const Options& options) {
  overwrite(
      path, mode, [&](FileHandle& fh) { Autodie::print(fh, content); }, options);
}

}  // namespace Quorix::FileUtils::Write
