// Quorix::FHUtils::Blocking: switch a descriptor between blocking and non-blocking mode.
//
//   Quorix::FHUtils::Blocking::set_non_blocking(fh);   // throws the checked fcntl's error
//   if (Quorix::FHUtils::Blocking::is_set_to_block(fh)) ...
#pragma once

#include "Quorix/FileHandle.hpp"

namespace Quorix::FHUtils::Blocking {

bool set_non_blocking(const FileHandle& fh);
bool set_blocking(const FileHandle& fh);
bool is_set_to_block(const FileHandle& fh);
int _get_fl_flags(const FileHandle& fh);

}  // namespace Quorix::FHUtils::Blocking
