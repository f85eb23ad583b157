// Quorix::WPDashboard::StateFile: reads one of the dashboard link's small JSON files (the
// challenge record, the link state) without a lock, and only when it is what it should be.
//
//   std::optional<Quorix::Value> data = StateFile::read(Paths::CHALLENGE_FILE);
//   if (!data) ... no such file ...;  // null: the file is empty
//
// The file is opened without following a symbolic link and without blocking, and is read only
// when it is a regular file of at most MAX_BYTES: something else planted at the path (a FIFO
// that would hang the reader for ever, a link to another file, a device) is refused instead.
// A missing file gives nothing; an empty file gives null. Everything else that is wrong (not a
// regular file, unreadable, too large, not JSON) throws a plain error text naming the path.
#pragma once

#include <cstddef>
#include <optional>

#include "Quorix/Value.hpp"

namespace Quorix::WPDashboard::StateFile {

inline constexpr std::size_t MAX_BYTES = 1 << 20;

std::optional<Value> read(const char* path);

}  // namespace Quorix::WPDashboard::StateFile
