// Quorix::Fcntl::Constants: the open, lock, descriptor-control, seek and file-type numbers of
// Linux on x86-64 as plain constants, and a look-up by name for flags given as text.
//
//   int flags = Quorix::Fcntl::Constants::O_RDWR_ | Quorix::Fcntl::Constants::O_CREAT_;
//   std::optional<int> v = Quorix::Fcntl::Constants::lookup("O_EXCL");   // 128
//
// The system headers define these names as macros, so the C++ constants carry a trailing
// underscore (as names that collide with keywords do); lookup() takes the names without it.
// The .cpp checks every value against the system headers at compile time.
#pragma once

#include <optional>
#include <string_view>

namespace Quorix::Fcntl::Constants {

inline constexpr int O_RDONLY_ = 0;
inline constexpr int O_WRONLY_ = 1;
inline constexpr int O_RDWR_ = 2;
inline constexpr int O_ACCMODE_ = 3;
inline constexpr int O_CREAT_ = 64;
inline constexpr int O_EXCL_ = 128;
inline constexpr int O_TRUNC_ = 512;
inline constexpr int O_APPEND_ = 1024;
inline constexpr int O_NONBLOCK_ = 2048;
inline constexpr int O_DIRECTORY_ = 65536;
inline constexpr int O_NOFOLLOW_ = 131072;
inline constexpr int O_CLOEXEC_ = 524288;
inline constexpr int LOCK_SH_ = 1;
inline constexpr int LOCK_EX_ = 2;
inline constexpr int LOCK_NB_ = 4;
inline constexpr int LOCK_UN_ = 8;
inline constexpr int F_GETFD_ = 1;
inline constexpr int F_SETFD_ = 2;
inline constexpr int F_GETFL_ = 3;
inline constexpr int F_SETFL_ = 4;
inline constexpr int FD_CLOEXEC_ = 1;
inline constexpr int SEEK_SET_ = 0;
inline constexpr int SEEK_CUR_ = 1;
inline constexpr int SEEK_END_ = 2;
inline constexpr int S_IFMT_ = 61440;
inline constexpr int S_IFSOCK_ = 49152;
inline constexpr int S_IFLNK_ = 40960;
inline constexpr int S_IFREG_ = 32768;
inline constexpr int S_IFBLK_ = 24576;
inline constexpr int S_IFDIR_ = 16384;
inline constexpr int S_IFCHR_ = 8192;
inline constexpr int S_IFIFO_ = 4096;
inline constexpr int S_ISUID_ = 2048;
inline constexpr int S_ISGID_ = 1024;
inline constexpr int S_IWOTH_ = 2;

// The value of one constant by its system name ("O_CREAT"), or nothing for an unknown name.
std::optional<int> lookup(std::string_view name) noexcept;

}  // namespace Quorix::Fcntl::Constants
