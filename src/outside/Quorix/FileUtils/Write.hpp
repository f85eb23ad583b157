// Quorix::FileUtils::Write (stand-in): replaces a whole file with new content.
//
//   Quorix::FileUtils::Write::overwrite(path, content, 0640);
//
// Readers see the old file or the new one, never a part: the content goes to a new file beside
// the target, flushed to disk, given its mode and renamed over the target. Any failure throws
// (Exception::TempFile, SystemCall or IO, with the path and the system's error text) and leaves
// the old file as it was, with no stray temporary file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace Quorix::FileUtils::Write {

void overwrite(const std::string& path, std::string_view content, mode_t mode);

}  // namespace Quorix::FileUtils::Write
