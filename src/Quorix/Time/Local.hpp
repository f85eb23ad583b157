// Quorix::Time::Local: time stamps of log lines in the server's local time with its offset
// from UTC.
//
//   Quorix::Time::Local::localtime2timestamp();        // "2026-12-30 10:15:00 +0100"
//   Quorix::Time::Local::localtime2timestamp(t, "T");  // "2026-12-30T10:15:00 +0100"
//   Quorix::Time::Local::get_server_offset_in_seconds();   // 3600
//
// The last stamp and the server's offset are cached; the offset is dropped and made again when
// the server's zone file (ETC_LOCALTIME: its link target, else its modification time) changes.
// Nothing here throws for the current time; a time the calendar cannot show throws
// std::invalid_argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorix::Time::Local {

inline constexpr std::string_view ETC_LOCALTIME = "/etc/localtime";
inline constexpr std::string_view DEFAULT_DELIMITER = " ";

// "YYYY-MM-DD<delimiter>hh:mm:ss +hhmm"; time 0 is now, a false delimiter ("" or "0") the default.
std::string localtime2timestamp(std::int64_t time = 0, std::string_view delimiter = {});
// The UTC offset ("+hhmm", "-hhmm") at the time, or the server's current one (cached).
std::string get_server_offset_as_offset_string(std::optional<std::int64_t> time = std::nullopt);
// The server's current UTC offset in seconds, computed once.
int get_server_offset_in_seconds();
// Forgets the stamps and offsets made before.
void _clear_caches();

}  // namespace Quorix::Time::Local
