// Quorix::LoadFile: a whole file as text.
//
//   std::string s = Quorix::LoadFile::loadfile("/proc/sys/kernel/hostname", {{"skip_exists_check", 1}});
//
// Options: "skip_exists_check" opens the file without testing first that it exists (files
// under /proc report a size of 0, so such a test says nothing); "regular_file" reads the path
// only when it is a regular file, through FileUtils::Open::open_regular (a symbolic link is not
// followed, a FIFO or device is not waited on: both are errors). Errors: a file that cannot be
// opened or read throws a plain error text naming the path and the reason.
#pragma once

#include <string>

#include "Quorix/Value.hpp"

namespace Quorix::LoadFile {

std::string loadfile(const std::string& path, const Value& options = Value::object());

}  // namespace Quorix::LoadFile
