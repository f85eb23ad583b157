// Quorix::Validate::Time: checks of time values that come from outside (API arguments,
// localised dates).
//
//   Quorix::Validate::Time::epoch_or_die(args["expires_at"]);   // throws when not an epoch
//   Quorix::Validate::Time::iso_or_die("2024-02-29T12:00:00Z"); // throws when not an ISO date
//
// An epoch value is a run of decimal digits, at most EPOCH_MAX (the largest time the system's
// calendar functions can represent). An ISO date is YYYY-MM-DD of a day that exists, optionally
// followed by "T" or a blank, hh:mm, optional :ss with a fraction, and an optional zone (Z or
// an offset). Anything else throws Exception::InvalidParameter naming the value.
#pragma once

#include <cstdint>

#include "Quorix/Value.hpp"

namespace Quorix::Validate::Time {

inline constexpr std::int64_t EPOCH_MAX = 67767976233521999;

void epoch_or_die(const Value& value);
void iso_or_die(const Value& value);

}  // namespace Quorix::Validate::Time
