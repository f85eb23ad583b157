/*
 * Finds the zone's name in the system's files. calculate_TZ_env tries the text file first; a
 * missing file or an empty first line falls through to localtime_link_zone, and then to UTC.
 */
#include "Quorix/Timezones.hpp"

#include <unistd.h>

#include <fstream>

#include "Quorix/KeepErrno.hpp"

namespace Quorix::Timezones {

std::string calculate_TZ_env() {
  KeepErrno keep;
  std::string line;
  if (std::ifstream file{std::string(TIMEZONE_FILE)}; file && std::getline(file, line) && !line.empty()) return line;
  return localtime_link_zone().value_or("UTC");
}

std::optional<std::string> localtime_link_zone() {
  KeepErrno keep;
  char target[4096];
  const ssize_t n = ::readlink(std::string(LOCALTIME_LINK).c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating NUL, so the length comes from n.
  const std::string_view link(target, static_cast<std::size_t>(n));
  constexpr std::string_view ZONEINFO = "zoneinfo/";
  const auto at = link.find(ZONEINFO);
  // A link that ends at "zoneinfo/" names no zone.
  if (at == std::string_view::npos || at + ZONEINFO.size() == link.size()) return std::nullopt;
  return std::string(link.substr(at + ZONEINFO.size()));
}

}  // namespace Quorix::Timezones
