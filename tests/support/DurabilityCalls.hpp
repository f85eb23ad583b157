// The test program's own fsync and rename stand in front of the C library's, so that a test can
// see the order in which a save makes its data durable, and make a flush fail. Include it in
// one source file of a test program only: it defines the two functions.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

namespace calls {
inline bool recording = false;
inline int fail_fsync_with = 0;
inline std::vector<std::string> seen;
}  // namespace calls

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  if (calls::recording) {
    struct stat st {};
    ::fstat(fd, &st);
    calls::seen.push_back(S_ISDIR(st.st_mode) ? "fsync dir" : "fsync file");
    if (calls::fail_fsync_with) {
      errno = calls::fail_fsync_with;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  if (calls::recording) calls::seen.push_back("rename");
  return real(from, to);
}
