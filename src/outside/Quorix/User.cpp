/*
 * Reads REMOTE_USER once; callers share the returned string and can change it.
 */
#include "Quorix/User.hpp"

#include <cstdlib>

namespace Quorix {

std::string& user() {
  static std::string name = [] {
    const char* u = std::getenv("REMOTE_USER");
    return std::string(u && *u ? u : "root");
  }();
  return name;
}

}  // namespace Quorix
