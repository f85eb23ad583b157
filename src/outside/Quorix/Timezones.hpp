// Quorix::Timezones (stand-in): the server's time zone.
//
//   std::string zone = Quorix::Timezones::calculate_TZ_env();   // "Europe/Berlin"
//
// The zone is the first line of /etc/timezone, else the zone that /etc/localtime links to in
// the zone database, else "UTC". Never throws.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Timezones {

inline constexpr std::string_view TIMEZONE_FILE = "/etc/timezone";
inline constexpr std::string_view LOCALTIME_LINK = "/etc/localtime";

std::string calculate_TZ_env();

}  // namespace Quorix::Timezones
