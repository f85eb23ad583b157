// Quorix::LoadFile::ReadFast: unbuffered reads straight into a string.
//
//   std::string text;
//   Quorix::LoadFile::ReadFast::read_all_fast(fh, text);        // appends the rest of the file
//   auto n = Quorix::LoadFile::ReadFast::read_fast(fh, buf, 4096); // one read; 0 at end of file
//
// An interrupted read is repeated; any other read failure throws a plain error text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "Quorix/FileHandle.hpp"

namespace Quorix::LoadFile::ReadFast {

inline constexpr std::size_t READ_CHUNK = 262144;

// One read of up to length bytes. Without an offset the buffer becomes what was read; with one,
// the bytes land at that offset (the buffer is padded with NUL bytes up to it) and the buffer
// ends after them. Returns the number of bytes read.
std::size_t read_fast(const FileHandle& fh, std::string& buffer, std::size_t length,
                      std::optional<std::size_t> offset = std::nullopt);

// Appends everything up to end of file to the buffer, in reads of READ_CHUNK bytes.
void read_all_fast(const FileHandle& fh, std::string& buffer);

}  // namespace Quorix::LoadFile::ReadFast
