// Quorix::Sys::Hostname: this server's host name, for the links the server hands out.
//
//   std::string host = Quorix::Sys::Hostname::gethostname();       // "server.example.com"
//   std::string fresh = Quorix::Sys::Hostname::gethostname(true);  // ignore and refresh the cache
//   std::string shorter = Quorix::Sys::Hostname::shorthostname();  // "server"
//
// The sources, in order: the kernel's node name when it is fully qualified (holds a "."); the
// host's canonical name from the resolver (Quorix::Sys::Hostname::Fallback); the kernel's
// host-name file. The result is lower-cased and kept for the process.
//
// Errors: none are thrown. When no source gives a name a warning is logged and the empty text
// is returned (and nothing is cached).
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Sys::Hostname {

inline constexpr std::string_view HOSTNAME_FILE = "/proc/sys/kernel/hostname";

std::string gethostname(bool nocache = false);
std::string shorthostname();

}  // namespace Quorix::Sys::Hostname
