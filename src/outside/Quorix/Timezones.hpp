// Quorix::Timezones (stand-in): the server's time zone.
//
//   std::string zone = Quorix::Timezones::calculate_TZ_env();   // "Europe/Berlin"
//
// The zone is the first line of /etc/timezone, else the zone that /etc/localtime links to in
// the zone database, else "UTC". Never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quorix::Timezones {

inline constexpr std::string_view TIMEZONE_FILE = "/etc/timezone";
inline constexpr std::string_view LOCALTIME_LINK = "/etc/localtime";

std::string calculate_TZ_env();
// The zone /etc/localtime links to (the part of the link after "zoneinfo/"), if it is such a link.
std::optional<std::string> localtime_link_zone();

}  // namespace Quorix::Timezones
