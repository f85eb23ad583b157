#include "Quorix/Sys/Uname.hpp"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace Quorix::Sys::Uname {
namespace {

std::optional<Fields>& cache() {
  static std::optional<Fields> c;
  return c;
}

}  // namespace

Fields syscall_uname() {
  struct utsname u {};
  if (::uname(&u) != 0)
    throw std::runtime_error(std::string("The system failed to read its identification (uname): ") +
                             std::strerror(errno));
  return {u.sysname, u.nodename, u.release, u.version, u.machine, u.domainname};
}

const Fields& get_uname_cached() {
  auto& c = cache();
  if (!c) c = syscall_uname();
  return *c;
}

void clearcache() { cache().reset(); }

}  // namespace Quorix::Sys::Uname
