// Quorix::Rand: random text for most callers, and uniquely named temporary files and
// directories.
//
//   std::string s = Quorix::Rand::getranddata(16);             // see Quorix/Rand/Get.hpp
//
//   auto tmp = Quorix::Rand::get_tmp_file_by_name(dir + "/.compile");   // <dir>/.compile.tmp.Xk3…
//   write(tmp.handle.fileno(), data.data(), data.size());
//   tmp.handle.close();
//   rename(tmp.path.c_str(), final.c_str());
//
//   std::string d = Quorix::Rand::get_tmp_dir_by_name("/tmp/report");  // mode 0700
//
// A name is the template, the suffix (".work" unless given; a leading "." is added when
// missing), "." and 8 random characters; the last path component is cut to its last 246
// characters first, so the name always fits in 255 bytes. Files are created with O_EXCL and
// mode 0600, directories with mode 0700, whatever the process's umask (which is restored).
// Nothing is removed automatically: the caller renames or removes what it made.
//
// Errors: when 49 candidate names in a row cannot be created (or, with SKIP_OPEN, all exist),
// Exception::TempFile is thrown with metadata "path" (the last candidate) and "error".
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/FileHandle.hpp"
#include "Quorix/Rand/Get.hpp"
#include "Quorix/Value.hpp"

namespace Quorix::Rand {

inline constexpr int TYPE_FILE = 0;
inline constexpr int TYPE_DIR = 1;
inline constexpr int DO_OPEN = 0;
inline constexpr int SKIP_OPEN = 1;
inline constexpr int WRONLY_CREAT_EXCL = O_WRONLY | O_CREAT | O_EXCL;

inline constexpr std::string_view TMP_FILE_TEMPLATE = "/tmp/Quorix.tmp";
inline constexpr std::string_view TMP_DIR_TEMPLATE = "/tmp/Quorix.dir";
inline constexpr std::string_view DEFAULT_SUFFIX = ".work";

// The write descriptor of a new temporary file.
using Handle = FileHandle;

struct TmpFile {
  std::string path;
  Handle handle;  // open for writing for TYPE_FILE with DO_OPEN; closed otherwise
};

// Random text; the same as Quorix::Rand::Get::getranddata.
std::string getranddata(std::size_t length = 0, const Get::Alphabet& alphabet = {},
                        std::size_t pool_size = Get::DEFAULT_POOL_SIZE);

// The descriptor of an API function ({"allow_demo": 1} for getranddata), or nothing.
std::optional<Value> api2(std::string_view function);
// The longest text api2_getranddata gives (characters of the default alphabet).
inline constexpr std::size_t API_MAX_LENGTH = 65536;
// {"random": <text>} for options {"length": n} (16 when absent, 0 or empty); a length that is
// not a whole number, or above API_MAX_LENGTH, throws Exception::InvalidParameter.
Value api2_getranddata(const Value& options);

TmpFile get_tmp_file_by_name(std::string_view template_, std::string_view suffix = {}, int type = TYPE_FILE,
                             int open_mode = DO_OPEN);
std::string get_tmp_dir_by_name(std::string_view template_, std::string_view suffix = {});
TmpFile gettmpfile();
std::string gettmpdir();

}  // namespace Quorix::Rand
