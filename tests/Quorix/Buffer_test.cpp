// Quorix::Buffer: moving bytes between buffers, and the ranges it refuses.
#include "Quorix/Buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Quorix/Exception.hpp"

namespace {

TEST(Buffer, MovesBytesAndRefusesBadRanges) {
  std::string src = "abcdef", dst = "0123456789";
  EXPECT_EQ(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 3, 2), "234");
  EXPECT_EQ(src, "def");
  EXPECT_EQ(dst, "01abc56789");
  EXPECT_EQ(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(src, dst, 3), "01a");
  EXPECT_EQ(dst, "defbc56789");
  EXPECT_EQ(src, "");

  struct Case {
    std::size_t src_len, dst_len, count, offset;
  } bad[] = {
      {2, 10, 3, 0},         // more than the source holds
      {5, 10, 3, 11},        // offset past the end
      {5, 10, 3, 8},         // runs past the end
      {5, 10, 1, SIZE_MAX},  // offset that would wrap
  };
  for (const auto& c : bad) {
    std::string s(c.src_len, 's'), d(c.dst_len, 'd');
    EXPECT_THROW(Quorix::Buffer::move_bytes_from_buffer_ref_to_buffer_ref(s, d, c.count, c.offset),
                 Quorix::Exception::InvalidParameter);
    EXPECT_EQ(s, std::string(c.src_len, 's'));
    EXPECT_EQ(d, std::string(c.dst_len, 'd'));
  }
}

}  // namespace
