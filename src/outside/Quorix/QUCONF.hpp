// Quorix::QUCONF (stand-in): the product's main configuration map (server_locale,
// quorix_locale, ...). The configuration loader lives outside this program; the map is empty
// unless the process fills it.
//
//   Quorix::QUCONF()["server_locale"] = "de";
#pragma once

#include "Quorix/Value.hpp"

namespace Quorix {

Value& QUCONF();

}  // namespace Quorix
