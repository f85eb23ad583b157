/*
 * Reads a descriptor's status flags through the checked fcntl and writes them back with only
 * O_NONBLOCK changed.
 */
#include "Quorix/FHUtils/Blocking.hpp"

#include "Quorix/Autodie.hpp"
#include "Quorix/Fcntl/Constants.hpp"

namespace Quorix::FHUtils::Blocking {

using namespace Quorix::Fcntl::Constants;

int _get_fl_flags(const FileHandle& fh) { return Autodie::fcntl(fh, F_GETFL_, 0); }

// F_SETFL replaces the settable flags together, so the old ones are merged in: 1025 becomes 3073,
// keeping append mode.
bool set_non_blocking(const FileHandle& fh) {
  Autodie::fcntl(fh, F_SETFL_, _get_fl_flags(fh) | O_NONBLOCK_);
  return true;
}

bool set_blocking(const FileHandle& fh) {
  Autodie::fcntl(fh, F_SETFL_, _get_fl_flags(fh) & ~O_NONBLOCK_);
  return true;
}

bool is_set_to_block(const FileHandle& fh) { return !(_get_fl_flags(fh) & O_NONBLOCK_); }

}  // namespace Quorix::FHUtils::Blocking
