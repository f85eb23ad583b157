/*
 * Checks the file handle helpers: whether two handles are the same, how a descriptor list becomes
 * input for poll, and switching a descriptor between blocking and non-blocking mode.
 */
#include "Quorix/FHUtils/Tiny.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Quorix/FHUtils/Blocking.hpp"

namespace {

using Quorix::FileHandle;
namespace Tiny = Quorix::FHUtils::Tiny;

TEST(FHUtils, AreSameAndIsA) {
  FileHandle a(::open("/dev/null", O_RDONLY));
  FileHandle zero1(0), zero2(0);
  EXPECT_TRUE(Tiny::are_same(a, a));
  EXPECT_TRUE(Tiny::are_same(zero1, zero1));
  EXPECT_FALSE(Tiny::are_same(zero1, zero2)) << "descriptor 0 is never taken as the same";
  FileHandle b;
  EXPECT_FALSE(Tiny::are_same(a, b));
  EXPECT_TRUE(Tiny::is_a(a));
  EXPECT_FALSE(Tiny::is_a(std::string("a path")));
  // Both handles wrap standard input, so they let go of it before their destructors run.
  zero1.release();
  zero2.release();
}

TEST(FHUtils, BitmaskHandlesDescriptorsBeyond1024) {
  // An fd_set ends at descriptor 1023 on Linux; a list of poll entries has no such limit.
  auto set = Tiny::to_bitmask({3, 2048});
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[1].fd, 2048);
  EXPECT_EQ(set[1].events, POLLIN);
}

TEST(FHUtils, BlockingModeSwitches) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileHandle r(fds[0]), w(fds[1]);
  EXPECT_TRUE(Quorix::FHUtils::Blocking::is_set_to_block(r));
  Quorix::FHUtils::Blocking::set_non_blocking(r);
  EXPECT_FALSE(Quorix::FHUtils::Blocking::is_set_to_block(r));
  char c;
  // The pipe is empty but its write end is still open in w, so the read fails with EAGAIN instead
  // of reporting end of file.
  EXPECT_EQ(::read(r.fileno(), &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  Quorix::FHUtils::Blocking::set_blocking(r);
  EXPECT_TRUE(Quorix::FHUtils::Blocking::is_set_to_block(r));
}

}  // namespace
