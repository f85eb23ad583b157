/*
 * Checks how a lock file's text is written, read back and tied to the file on disk. The content is
 * line based: process id, program name, then free text, with "unknown" standing in for a missing
 * name or rest. Writing goes through an open handle, and a lock object records the inode and
 * modification time of its file. The last two tests make the write fail and expect an exception
 * with no file left behind.
 */
#include "Quorix/SafeFileLock.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/FileTestSupport.hpp"

namespace {

using Quorix::FileHandle;
using Quorix::SafeFileLock;
using quorix_test::FileTest;

class SafeFileLockTest : public FileTest {};

TEST_F(SafeFileLockTest, ContentsAreReadAsTheHolderWroteThem) {
  struct Case {
    std::string content;
    std::optional<std::string> pid;
    std::string name, rest;
  } cases[] = {
      {"123\n", "123", "unknown", "unknown"},
      {"123\nqusrvd - worker\n", "123", "qusrvd - worker", "unknown"},
      {"word 77x\nprog\nmore\nlines", "77", "prog", "more\nlines"},
      {"", "", "unknown", "unknown"},
      {"0\nprog\n", "0", "prog", "unknown"},
      {"-5\nprog\n", "-5", "prog", "unknown"},
      {" -5\nprog\n", "-5", "prog", "unknown"},
      {"pid 5-3\n", "5", "unknown", "unknown"},
      {"none\n", std::nullopt, "unknown", "unknown"},
  };
  // The id is the first number on the first line, so "word 77x" gives 77 and "pid 5-3" gives 5,
  // with a minus sign kept when it leads the number, as in -5. An empty file gives an empty id,
  // while a line without digits gives none.
  for (const auto& c : cases) {
    quorix_test::spew(at("x.lock"), c.content);
    auto got = SafeFileLock::fetch_lock_contents_if_exists(at("x.lock"));
    ASSERT_TRUE(got) << c.content;
    EXPECT_EQ(got->pid, c.pid) << c.content;
    EXPECT_EQ(got->name, c.name) << c.content;
    EXPECT_EQ(got->rest, c.rest) << c.content;
  }
  EXPECT_FALSE(SafeFileLock::fetch_lock_contents_if_exists(at("missing.lock")));
  EXPECT_THROW(SafeFileLock::fetch_lock_contents_if_exists(""), std::runtime_error);
  EXPECT_THROW(SafeFileLock::fetch_lock_contents_if_exists(dir_.string()), std::runtime_error);
}

TEST_F(SafeFileLockTest, ReadsAtMost8192Bytes) {
  // The two head lines take 2 + 5 = 7 bytes, which makes the file 10000 long; of the 8192 bytes
  // read, 8192 - 7 = 8185 are left for rest.
  quorix_test::spew(at("big.lock"), "5\nname\n" + std::string(10000 - 7, 'x'));
  auto got = SafeFileLock::fetch_lock_contents_if_exists(at("big.lock"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rest.size(), 8192u - 7);
}

TEST_F(SafeFileLockTest, WritesItsOwnContentAndRecordsTheIdentity) {
  FileHandle fh(::open(at("t").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  SafeFileLock lock(at("t"), std::move(fh), at("target"));
  auto got = SafeFileLock::fetch_lock_contents_if_exists(at("t"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->pid, std::to_string(::getpid()));
  EXPECT_EQ(got->name, program_invocation_name);
  struct stat st;
  ::stat(at("t").c_str(), &st);
  EXPECT_EQ(lock.get_inode(), st.st_ino);
  EXPECT_EQ(lock.get_mtime(), st.st_mtime);
  EXPECT_EQ(lock.get_path_to_file_being_locked(), at("target"));
  {
    auto [path, handle, inode, mtime] = lock.get_path_fh_inode_mtime();
    EXPECT_EQ(path, at("t"));
    EXPECT_EQ(&handle, &lock.get_filehandle());
    EXPECT_TRUE(handle.is_open());
    EXPECT_EQ(inode, st.st_ino);
    EXPECT_EQ(mtime, st.st_mtime);
  }
  EXPECT_EQ(lock.close(), std::optional<bool>(true));

  SafeFileLock bare = SafeFileLock::new_before_lock(at("t"), at("target"));
  EXPECT_FALSE(bare.get_inode());
  auto before = bare.get_path_fh_inode_mtime();
  EXPECT_EQ(before.path, at("t"));
  EXPECT_FALSE(before.fh.is_open());
  EXPECT_FALSE(before.inode);
  EXPECT_FALSE(before.mtime);
  // There is no open handle here, so the inode has to come from the path.
  SafeFileLock nameless(at("t"), FileHandle(), std::nullopt);
  EXPECT_EQ(nameless.get_inode(), st.st_ino);
  EXPECT_THROW(nameless.get_path_to_file_being_locked(), std::runtime_error);
}

TEST_F(SafeFileLockTest, AFailedWriteRemovesTheFileAndThrows) {
  quorix_test::spew(at("ro"), "");
  // A write to a descriptor opened read-only fails with EBADF even for root, whom file permissions
  // would not stop.
  FileHandle fh(::open(at("ro").c_str(), O_RDONLY));
  EXPECT_THROW(SafeFileLock::write_lock_contents(fh, at("ro")), Quorix::Exception::IO);
  EXPECT_FALSE(fh.is_open());
  EXPECT_FALSE(std::filesystem::exists(at("ro")));
}

// A write that stops short (here: the file system fills up after the first page) is a failure,
// not a lock file with half a content.
TEST_F(SafeFileLockTest, AShortWriteThatCannotCompleteIsAFailure) {
  std::string small = at("small");
  std::filesystem::create_directories(small);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k"), 0);
  // The filler takes 4096 of the 8192 bytes. The content, longer than 4096 because of the 5000
  // byte name, gets its first page in and meets ENOSPC on the remainder.
  quorix_test::spew(small + "/filler", std::string(4096, 'f'));
  std::string long_name(5000, 'n');
  char* saved = program_invocation_name;
  // The content takes its name from this global pointer, which must be put back before long_name
  // is destroyed.
  program_invocation_name = long_name.data();
  std::string lockfile = small + "/x.lock";
  FileHandle fh(::open(lockfile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  try {
    SafeFileLock::write_lock_contents(fh, lockfile);
    ADD_FAILURE() << "no error";
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("errno"), ENOSPC);
  }
  program_invocation_name = saved;
  EXPECT_FALSE(std::filesystem::exists(lockfile));
  ::umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
