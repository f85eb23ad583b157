/*
 * Checks both ranges before touching either buffer, then overwrites part of the destination and
 * cuts the moved bytes from the source.
 */
#include "Quorix/Buffer.hpp"

#include "Quorix/Exception.hpp"

namespace Quorix::Buffer {

std::string move_bytes_from_buffer_ref_to_buffer_ref(std::string& source, std::string& destination, std::size_t count,
                                                     std::size_t offset) {
  if (count > source.size())
    throw Exception::InvalidParameter("The system cannot move [_1] bytes from a buffer of [_2] bytes.",
                                      {count, source.size()});
  // Comparing by subtraction avoids an overflow of offset + count, and testing the offset first
  // keeps the subtraction from wrapping below zero.
  if (offset > destination.size() || count > destination.size() - offset)
    throw Exception::InvalidParameter("The system cannot write [_1] bytes at offset [_2] of a buffer of [_3] bytes.",
                                      {count, offset, destination.size()});
  std::string replaced = destination.substr(offset, count);
  destination.replace(offset, count, source, 0, count);
  source.erase(0, count);
  return replaced;
}

}  // namespace Quorix::Buffer
