// Quorix::Buffer: moves bytes from the front of one buffer over bytes of another.
//
//   std::string replaced = Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 4, 10);
//   // the first 4 bytes of src are gone; they now stand at dst[10..14); replaced holds what was there
//
// Errors: a count larger than the source, or an offset and count that reach past the end of the
// destination, throw Exception::InvalidParameter and change neither buffer.
#pragma once

#include <cstddef>
#include <string>

namespace Quorix::Buffer {

inline constexpr std::size_t DEFAULT_READ_SIZE = 65536;

std::string move_bytes_from_buffer_ref_to_buffer_ref(std::string& source, std::string& destination, std::size_t count,
                                                     std::size_t offset = 0);

}  // namespace Quorix::Buffer
