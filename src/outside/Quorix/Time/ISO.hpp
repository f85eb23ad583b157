// Quorix::Time::ISO (stand-in): ISO 8601 dates as epoch seconds.
//
//   Quorix::Time::ISO::iso2unix("2024-02-29T12:00:00Z")   // 1709208000
//
// The text is YYYY-MM-DD, optionally followed by "T" or a blank, hh:mm, optional :ss with a
// fraction (dropped), and an optional zone: "Z" or an offset (+hh:mm, +hhmm, +hh). Without a
// zone the time is UTC. Call Quorix::Validate::Time::iso_or_die first: a text that is not such
// a date throws std::invalid_argument here.
#pragma once

#include <cstdint>
#include <string_view>

namespace Quorix::Time::ISO {

std::int64_t iso2unix(std::string_view iso);

}  // namespace Quorix::Time::ISO
