// Quorix::SafeDir::MK: creates a directory path. Stand-in for the product module of that name,
// which ships outside this program.
//
//   if (!Quorix::SafeDir::MK::safemkdir("/var/quorix/x/y", 0755)) ... errno says why ...
//
// Missing parents are made with the same mode; an existing directory is success.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quorix::SafeDir::MK {

bool safemkdir(const std::string& path, mode_t mode = 0755);

}  // namespace Quorix::SafeDir::MK
