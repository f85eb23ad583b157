// Its own translation unit: accept.cgi needs this test without the rest of the module (which
// brings the HTTPS client and the token operations with it).
#include <sys/stat.h>

#include "Quorix/WPDashboard/CLI.hpp"
#include "Quorix/WPDashboard/Paths.hpp"

namespace Quorix::WPDashboard::CLI {

bool connected_via_handshake() {
  struct stat st;
  return ::stat(Paths::CONNECTION_FILE, &st) == 0;
}

}  // namespace Quorix::WPDashboard::CLI
