// Quorix::QUVAR (stand-in for the product's process-wide variables): a map of settings that
// the product's programs share, such as "debug". Empty at start; this program sets nothing.
//
//   if (Quorix::text(Quorix::member(Quorix::QUVAR(), "debug")) == "1") ...
#pragma once

#include "Quorix/Value.hpp"

namespace Quorix {

Value& QUVAR();

}  // namespace Quorix
