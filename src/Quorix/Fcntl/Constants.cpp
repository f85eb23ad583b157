/*
 * Proves at compile time that the header's numbers equal the system's macros, then serves them by
 * name at run time. A platform with other values fails to build instead of passing wrong flags to
 * the kernel. The assertions and the table are separate lists, so a new constant needs a line in
 * each.
 */
#include "Quorix/Fcntl/Constants.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace Quorix::Fcntl::Constants {

// Pasting with ## keeps the argument unexpanded, so O_CREAT becomes O_CREAT_, the header's 64; the
// bare name expands to the system's macro.
#define QUORIX_SAME(name) static_assert(name##_ == name, #name " differs from the system's value");
QUORIX_SAME(O_RDONLY)
QUORIX_SAME(O_WRONLY) QUORIX_SAME(O_RDWR) QUORIX_SAME(O_ACCMODE) QUORIX_SAME(O_CREAT) QUORIX_SAME(O_EXCL)
    QUORIX_SAME(O_TRUNC) QUORIX_SAME(O_APPEND) QUORIX_SAME(O_NONBLOCK) QUORIX_SAME(O_DIRECTORY) QUORIX_SAME(O_NOFOLLOW)
        QUORIX_SAME(O_CLOEXEC) QUORIX_SAME(LOCK_SH) QUORIX_SAME(LOCK_EX) QUORIX_SAME(LOCK_NB) QUORIX_SAME(LOCK_UN)
            QUORIX_SAME(F_GETFD) QUORIX_SAME(F_SETFD) QUORIX_SAME(F_GETFL) QUORIX_SAME(F_SETFL) QUORIX_SAME(FD_CLOEXEC)
                QUORIX_SAME(SEEK_SET) QUORIX_SAME(SEEK_CUR) QUORIX_SAME(SEEK_END) QUORIX_SAME(S_IFMT)
                    QUORIX_SAME(S_IFSOCK) QUORIX_SAME(S_IFLNK) QUORIX_SAME(S_IFREG) QUORIX_SAME(S_IFBLK)
                        QUORIX_SAME(S_IFDIR) QUORIX_SAME(S_IFCHR) QUORIX_SAME(S_IFIFO) QUORIX_SAME(S_ISUID)
                            QUORIX_SAME(S_ISGID) QUORIX_SAME(S_IWOTH)
#undef QUORIX_SAME

                                std::optional<int> lookup(std::string_view name) noexcept {
  // The size must match the entries: one too many does not compile, while a larger size would add
  // empty names with value 0 that an empty lookup matches.
  static constexpr std::array<std::pair<std::string_view, int>, 35> table{{
      {"O_RDONLY", O_RDONLY_},       {"O_WRONLY", O_WRONLY_},     {"O_RDWR", O_RDWR_},
      {"O_ACCMODE", O_ACCMODE_},     {"O_CREAT", O_CREAT_},       {"O_EXCL", O_EXCL_},
      {"O_TRUNC", O_TRUNC_},         {"O_APPEND", O_APPEND_},     {"O_NONBLOCK", O_NONBLOCK_},
      {"O_DIRECTORY", O_DIRECTORY_}, {"O_NOFOLLOW", O_NOFOLLOW_}, {"O_CLOEXEC", O_CLOEXEC_},
      {"LOCK_SH", LOCK_SH_},         {"LOCK_EX", LOCK_EX_},       {"LOCK_NB", LOCK_NB_},
      {"LOCK_UN", LOCK_UN_},         {"F_GETFD", F_GETFD_},       {"F_SETFD", F_SETFD_},
      {"F_GETFL", F_GETFL_},         {"F_SETFL", F_SETFL_},       {"FD_CLOEXEC", FD_CLOEXEC_},
      {"SEEK_SET", SEEK_SET_},       {"SEEK_CUR", SEEK_CUR_},     {"SEEK_END", SEEK_END_},
      {"S_IFMT", S_IFMT_},           {"S_IFSOCK", S_IFSOCK_},     {"S_IFLNK", S_IFLNK_},
      {"S_IFREG", S_IFREG_},         {"S_IFBLK", S_IFBLK_},       {"S_IFDIR", S_IFDIR_},
      {"S_IFCHR", S_IFCHR_},         {"S_IFIFO", S_IFIFO_},       {"S_ISUID", S_ISUID_},
      {"S_ISGID", S_ISGID_},         {"S_IWOTH", S_IWOTH_},
  }};
  for (const auto& [n, v] : table)
    if (n == name) return v;
  // Nothing rather than 0, because 0 is a real value here (O_RDONLY, SEEK_SET).
  return std::nullopt;
}

}  // namespace Quorix::Fcntl::Constants
