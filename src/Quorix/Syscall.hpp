// Quorix::Syscall: a system call made by name, a failure turned into an exception.
//
// Only the calls of NAME_TO_NUMBER can be made; the numbers are those of Linux on x86-64.
//
//   std::string buf(16, '\0');
//   long got = Quorix::Syscall::syscall("getrandom", buf, buf.size(), 0);  // buf filled in place
//
// Arguments go to the kernel as they are: integers as integers, a std::string as a pointer to its
// bytes (so a buffer is filled in place and keeps its length), pointers unchanged. The caller's
// errno is the same after the call as before it.
//
// Errors: a name outside the table throws a plain error text before any call is made; a call
// that returns -1 with errno set throws Exception::SystemCall with metadata "name", "error" (the
// errno text), "errno" (the number) and "arguments" (the arguments after the name).
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Quorix/Value.hpp"

namespace Quorix::Syscall {

struct Entry {
  std::string_view name;
  long number;
};

inline constexpr Entry NAME_TO_NUMBER[] = {
    {"close", SYS_close},
    {"fcntl", SYS_fcntl},
    {"getrandom", SYS_getrandom},
    {"getrlimit", SYS_getrlimit},
    {"getsid", SYS_getsid},
    {"gettimeofday", SYS_gettimeofday},
    {"inotify_add_watch", SYS_inotify_add_watch},
    {"inotify_init1", SYS_inotify_init1},
    {"inotify_rm_watch", SYS_inotify_rm_watch},
    {"lchown", SYS_lchown},
    {"sendfile", SYS_sendfile},
    {"setgroups", SYS_setgroups},
    {"setresgid", SYS_setresgid},
    {"setresuid", SYS_setresuid},
    {"setrlimit", SYS_setrlimit},
    {"setsid", SYS_setsid},
    {"splice", SYS_splice},
    {"umount2", SYS_umount2},
    {"write", SYS_write},
};

#if defined(__x86_64__)
static_assert(SYS_getrandom == 318 && SYS_gettimeofday == 96 && SYS_write == 1 && SYS_umount2 == 166);
#endif

// The table's number for a name; a plain error text for a name not in it.
long name_to_number(std::string_view name);

namespace detail {

inline long arg(std::string& s) { return reinterpret_cast<long>(s.data()); }
inline long arg(const std::string& s) { return reinterpret_cast<long>(s.data()); }
template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T>
long arg(T v) { return static_cast<long>(v); }
template <class T>
long arg(T* p) {
  return reinterpret_cast<long>(p);
}
inline long arg(std::nullptr_t) { return 0; }

inline Value describe(const std::string& s) { return s; }
template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T> Value describe(T v) { return static_cast<long long>(v); }
template <class T>
Value describe(T*) {
  return nullptr;  // an address says nothing useful in a report
}
inline Value describe(std::nullptr_t) { return nullptr; }

[[noreturn]] void fail(std::string_view name, int error, Value arguments);

}  // namespace detail

template <class... Args>
long syscall(std::string_view name, Args&&... args) {
  long number = name_to_number(name);
  int saved = errno;
  errno = 0;
  long result = ::syscall(number, detail::arg(args)...);
  int error = errno;
  errno = saved;
  if (result == -1 && error != 0) {
    Value list = Value::array();
    (list.push_back(detail::describe(args)), ...);
    detail::fail(name, error, std::move(list));
  }
  return result;
}

}  // namespace Quorix::Syscall
