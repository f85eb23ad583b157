#include "Quorix/FileUtils/Write.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Finally.hpp"
#include "Quorix/Rand.hpp"

namespace Quorix::FileUtils::Write {

namespace {

[[noreturn]] void fail(const std::string& path, const char* what, int err) {
  throw Exception::IO("The system could not write the file “[_1]” ([_2]): [_3]", {path, what, std::strerror(err)},
                      {{"path", path}, {"error", std::strerror(err)}});
}

}  // namespace

void overwrite(const std::string& path, std::string_view content, mode_t mode) {
  // The new content goes to a fresh file beside the target (created 0600, so nobody reads it
  // before it has its final mode) and replaces the target by one rename.
  Rand::TmpFile tmp = Rand::get_tmp_file_by_name(path);
  Finally remove_tmp{[&] { ::unlink(tmp.path.c_str()); }};
  FileHandle fh(tmp.handle.release());
  Autodie::chmod(mode & 07777, fh);
  Autodie::print(fh, content);
  if (::fsync(fh.fileno()) != 0) fail(path, "fsync", errno);
  Autodie::close(fh, tmp.path);
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) fail(path, "rename", errno);
  remove_tmp.skip();
}

}  // namespace Quorix::FileUtils::Write
