// Quorix::QUCONF (stand-in): the product's main configuration map (server_locale,
// quorix_locale, file_upload_max_bytes, ...). Quorix::CONF is the same map under its other
// name. It is empty until the process fills it or Quorix::Config::LoadQuConf reads the
// configuration file into it.
//
//   Quorix::QUCONF()["server_locale"] = "de";
#pragma once

#include "Quorix/Value.hpp"

namespace Quorix {

Value& QUCONF();
inline Value& CONF() { return QUCONF(); }

}  // namespace Quorix
