// Whole-file helpers for tests: read a file, write one (making its directory), a file's mode.
//
//   quorix_test::write_file("/var/quorix/x/state.json", "{}");   // parents made, or it throws
//   EXPECT_EQ(quorix_test::slurp(path), "{}");                    // "" when it cannot be read
//   EXPECT_EQ(quorix_test::mode_of(path), 0600);                  // 0 when it does not exist
//
// Bytes go in and out unchanged. slurp of a missing file is "" (tests compare the text and see
// the difference); a write that fails throws std::runtime_error, so that a test never goes on
// with a file it did not make.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quorix_test {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content; the directory must exist.
inline void spew(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("test helper: cannot write " + path.string());
}

// As spew, making the missing directories first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  spew(path, content);
}

// The permission bits of the path (of the file a symbolic link names), 0 when it is missing.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace quorix_test
