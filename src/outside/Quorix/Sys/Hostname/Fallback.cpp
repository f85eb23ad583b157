#include "Quorix/Sys/Hostname/Fallback.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Quorix::Sys::Hostname::Fallback {

std::string get_canonical_hostname() {
  int saved = errno;
  char node[HOST_NAME_MAX + 1] = {};
  std::string result;
  if (::gethostname(node, sizeof node - 1) == 0 && node[0]) {
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* res = nullptr;
    if (::getaddrinfo(node, nullptr, &hints, &res) == 0 && res) {
      if (res->ai_canonname) {
        std::string name = res->ai_canonname;
        if (name.find('.') != std::string::npos) result = std::move(name);
      }
      ::freeaddrinfo(res);
    }
  }
  errno = saved;
  return result;
}

}  // namespace Quorix::Sys::Hostname::Fallback
