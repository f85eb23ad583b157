#include "Quorix/Umask.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "Quorix/Debug.hpp"

namespace Quorix {

namespace {
std::string octal(mode_t m) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0%02o", static_cast<unsigned>(m));
  return buf;
}
}  // namespace

// The kernel keeps only the permission bits of a mask (umask(07177) reads back as 0177).
Umask::Umask(mode_t mask) : previous_(::umask(mask & 0777)) {
  mode_t set = mask & 0777, previous = previous_;
  add([set, previous] {
    mode_t current = ::umask(previous);
    if (current != set)
      Debug::log_warn("The file-creation mask changed while it was held: it was " + octal(previous) + ", was set to " +
                      octal(set) + ", and is now " + octal(current) + "; restoring " + octal(previous) + ".");
  });
}

}  // namespace Quorix
