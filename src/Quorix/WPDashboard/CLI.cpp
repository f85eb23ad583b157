#include "Quorix/WPDashboard/CLI.hpp"

#include <sys/stat.h>

#include "Quorix/WPDashboard/Paths.hpp"

namespace Quorix::WPDashboard::CLI {

bool connected_via_handshake() {
  struct stat st;
  return ::stat(Paths::CONNECTION_FILE, &st) == 0;
}

}  // namespace Quorix::WPDashboard::CLI
