// Quorix::FileUtils::Access (stand-in for the product's module): give an open file exact
// permission bits and owner.
//
//   Quorix::FileUtils::Access::ensure_mode_and_owner(fh, 0600, 0, 0);
//
// Changes only what differs; throws the checked chmod's or chown's error on failure.
#pragma once

#include <sys/types.h>

#include "Quorix/FileHandle.hpp"

namespace Quorix::FileUtils::Access {

bool ensure_mode_and_owner(const FileHandle& fh, mode_t permissions, uid_t owner, gid_t group);

}  // namespace Quorix::FileUtils::Access
