// Quorix::Cookies (stand-in): the cookies of the current request. The product's cookie module
// lives outside this program; this reads HTTP_COOKIE the way browsers send it.
//
//   if (Quorix::Cookies::cookies().empty()) Quorix::Cookies::cookies() = Quorix::Cookies::get_cookie_hashref();
//   Quorix::member(Quorix::Cookies::cookies(), "session_locale")
//
// "a=1; b=x%20y" gives {"a": "1", "b": "x y"}: pairs split at ";", names and values trimmed,
// values percent-decoded; the first of two equal names wins; pairs without "=" or with an empty
// name are skipped. Never throws.
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Cookies {

// The process-wide cookie map; empty until someone fills it.
Value& cookies();
// The cookies of HTTP_COOKIE (an empty map when it is unset).
Value get_cookie_hashref();
Value parse_cookie_header(std::string_view header);

}  // namespace Quorix::Cookies
