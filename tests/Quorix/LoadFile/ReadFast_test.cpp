/*
 * Reads from open handles into a caller's string, both to the end of a file and in pieces.
 * Successive calls continue from the handle's offset, so the order of the reads in each test
 * matters.
 */
#include "Quorix/LoadFile/ReadFast.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "Quorix/FileTestSupport.hpp"

namespace {

using namespace Quorix::LoadFile::ReadFast;
using quorix_test::FileTest;

class ReadFast : public FileTest {};

TEST_F(ReadFast, ReadAllAppendsAWholeFileLargerThanOneChunk) {
  std::string content;
  // The repeating alphabet makes a lost or repeated chunk visible, since 26 does not divide a
  // power of two.
  for (int i = 0; i < 600000; ++i) content += static_cast<char>('a' + i % 26);
  quorix_test::spew(at("big"), content);
  Quorix::FileHandle fh(::open(at("big").c_str(), O_RDONLY));
  std::string buffer = "prefix:";
  read_all_fast(fh, buffer);
  EXPECT_EQ(buffer, "prefix:" + content);
}

TEST_F(ReadFast, ReadFastReplacesOrPlacesAtTheOffset) {
  quorix_test::spew(at("f"), "hello world");
  Quorix::FileHandle fh(::open(at("f").c_str(), O_RDONLY));
  std::string buffer = "old content";
  EXPECT_EQ(read_fast(fh, buffer, 5), 5u);
  EXPECT_EQ(buffer, "hello");
  EXPECT_EQ(read_fast(fh, buffer, 3, 7), 3u);
  // Placing at offset 7 in a 5-byte buffer fills bytes 5 and 6 with NULs, and the three new bytes
  // make 10.
  EXPECT_EQ(buffer, std::string("hello\0\0 wo", 10));
  // Of 11 bytes 8 are consumed, so only 3 remain.
  EXPECT_EQ(read_fast(fh, buffer, 100), 3u);
  EXPECT_EQ(buffer, "rld");
  EXPECT_EQ(read_fast(fh, buffer, 100), 0u);
  EXPECT_EQ(buffer, "");
}

TEST_F(ReadFast, AReadErrorThrowsAndKeepsWhatWasRead) {
  // A directory can be opened, but reading from it fails.
  Quorix::FileHandle fh(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY));
  std::string buffer = "kept";
  EXPECT_THROW(read_all_fast(fh, buffer), std::runtime_error);
  EXPECT_EQ(buffer, "kept");
}

}  // namespace
