/*
 * Decides the edition from a process-wide override if one is set, and otherwise from whether stat
 * finds the marker file.
 */
#include "Quorix/Server/Type.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Quorix::Server::Type {

std::optional<int>& ZONEDESK_MODE() {
  static std::optional<int> mode;
  return mode;
}

std::string_view _get_zonedesk_file_path() { return ZONEDESK_MARKER_FILE; }

int is_zonedesk() {
  // Tests whether a value is present, not whether it is true, so a mode of 0 also settles the
  // answer without touching the disk.
  if (const auto& mode = ZONEDESK_MODE()) return *mode;
  const std::string path(_get_zonedesk_file_path());
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return 1;
  if (errno == ENOENT) return 0;
  throw std::runtime_error("stat(" + path + "): " + std::strerror(errno));
}

}  // namespace Quorix::Server::Type
