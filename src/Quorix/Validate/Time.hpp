// Quorix::Validate::Time: checks of time values that come from outside (API arguments).
//
//   Quorix::Validate::Time::epoch_or_die(args["expires_at"]);   // throws when not an epoch
//
// An epoch value is a run of decimal digits, at most EPOCH_MAX (the largest time the system's
// calendar functions can represent). Anything else throws Exception::InvalidParameter naming
// the value.
#pragma once

#include <cstdint>

#include "Quorix/Value.hpp"

namespace Quorix::Validate::Time {

inline constexpr std::int64_t EPOCH_MAX = 67767976233521999;

void epoch_or_die(const Value& value);

}  // namespace Quorix::Validate::Time
