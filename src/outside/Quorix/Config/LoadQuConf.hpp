// Quorix::Config::LoadQuConf (stand-in): the main configuration file read into the process's
// configuration map (Quorix::QUCONF, also called Quorix::CONF).
//
//   const Quorix::Value& conf = Quorix::Config::LoadQuConf::loadConfig();
//   const Quorix::Value& same = Quorix::Config::LoadQuConf::loadquconf_not_copy();
//   std::string max = Quorix::text(Quorix::member(conf, "file_upload_max_bytes"));
//
// The file holds "key=value" lines (split at the first "="; "#" starts a comment line; lines
// without "=" are ignored). It is read once per process; keys the process set itself win. A
// missing or unreadable file is an empty configuration. The real loader also fills in every
// default, checks the values and keeps a cache of the parsed file. Never throws.
#pragma once

#include <string_view>

#include "Quorix/Value.hpp"

namespace Quorix::Config::LoadQuConf {

inline constexpr std::string_view QUCONF_FILE = "/var/quorix/quorix.conf";

const Value& loadConfig();
// The same map, under the name the locale code asks for it by (the map itself, not a copy:
// callers must not change it).
inline const Value& loadquconf_not_copy() { return loadConfig(); }
// The key=value lines of a configuration text as a map (the first of a repeated key wins).
Value parse(std::string_view text);

}  // namespace Quorix::Config::LoadQuConf
