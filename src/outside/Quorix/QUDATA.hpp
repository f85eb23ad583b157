// Quorix::QUDATA: the account data of the logged-in account (its reseller "RS", theme, ...).
// Stand-in for the product's account data map, which lives outside this program; it is empty
// unless the process fills it.
//
//   Quorix::QUDATA()["RS"] = "basic";
#pragma once

#include "Quorix/Value.hpp"

namespace Quorix {

Value& QUDATA();

}  // namespace Quorix
