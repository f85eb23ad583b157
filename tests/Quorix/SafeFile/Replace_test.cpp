/*
 * Checks that replacing a locked file's content is all or nothing: a writer fills a new file
 * beside the old one, which then takes over the name, and a failure leaves the old content and no
 * copy. Most tests open and lock one file, f, through the fixture and pass its handle and lock to
 * the replace calls. On success the returned handle has to take the place of the old one, which
 * still refers to the replaced file. The order of flushes and rename is read from calls recorded
 * by the support code.
 */
#include "Quorix/SafeFile/Replace.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

#include "Quorix/Autodie.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Umask.hpp"
#include "support/DurabilityCalls.hpp"

namespace {

namespace SafeFile = Quorix::SafeFile;
namespace Replace = Quorix::SafeFile::Replace;
using Quorix::FileHandle;
using quorix_test::FileTest;

class ReplaceTest : public FileTest {
 protected:
  // The chmod after the write sets the mode exactly, since a mode given at creation is cut by the
  // umask. The lock is kept in the fixture so that TearDown can release it after a failed
  // assertion too.
  void Open(mode_t perms) {
    quorix_test::spew(at("f"), "old");
    ::chmod(at("f").c_str(), perms);
    lock_ = SafeFile::safesysopen(fh_, at("f"), O_RDWR, perms);
    ASSERT_TRUE(lock_);
  }
  // The names in the directory, the lock's own temporary name (which lives as long as the lock)
  // left out.
  std::set<std::string> copies() const {
    std::set<std::string> n;
    for (const auto& name : names())
      if (name.rfind("f.lock-", 0) != 0) n.insert(name);
    return n;
  }
  void TearDown() override {
    if (lock_) SafeFile::safeclose(fh_, lock_);
  }
  FileHandle fh_;
  SafeFile::Lock lock_;
};

TEST_F(ReplaceTest, NewContentKeepsTheOldPermissionsWhateverTheMask) {
  Open(0640);
  // With this mask a plainly created 0640 file would end up as 0600, so 0640 at the end shows that
  // the mode was set regardless of it.
  Quorix::Umask mask{0077};
  mode_t seen = 0;
  fh_ =
      Replace::locked_atomic_replace_contents(fh_, lock_, [&](FileHandle& out, const std::string& path, mode_t perms) {
        seen = perms;
        EXPECT_EQ(path.rfind(at("f"), 0), 0u) << "the new file lies beside the old one";
        Quorix::Autodie::print(out, "new");
        return true;
      });
  EXPECT_EQ(seen, 0640u);
  EXPECT_EQ(quorix_test::slurp(at("f")), "new");
  EXPECT_EQ(quorix_test::mode_of(at("f")), 0640u);
  // The returned handle is the new file's and holds its exclusive kernel lock.
  FileHandle other(::open(at("f").c_str(), O_RDONLY));
  // flock() belongs to the open file description, so a second open() conflicts with the first even
  // inside one process.
  EXPECT_EQ(::flock(other.fileno(), LOCK_SH | LOCK_NB), -1);
  EXPECT_EQ(copies(), (std::set<std::string>{"f", "f.lock"}));
}

TEST_F(ReplaceTest, ARefusedOrFailedWriterLeavesTheOldFileAndNoCopy) {
  Open(0600);
  EXPECT_THROW(Replace::locked_atomic_replace_contents(fh_, lock_,
                                                       [](FileHandle& out, const std::string&, mode_t) {
                                                         Quorix::Autodie::print(out, "partial");
                                                         return false;
                                                       }),
               std::runtime_error);
  // The same handle and lock serve again, so the first failure must have left both usable.
  EXPECT_THROW(Replace::locked_atomic_replace_contents(fh_, lock_,
                                                       [](FileHandle& out, const std::string&, mode_t) -> bool {
                                                         Quorix::Autodie::print(out, "partial");
                                                         throw std::logic_error("writer failed");
                                                       }),
               std::logic_error);
  EXPECT_EQ(quorix_test::slurp(at("f")), "old");
  EXPECT_EQ(copies(), (std::set<std::string>{"f", "f.lock"}));
}

TEST_F(ReplaceTest, TheCopyIsOnDiskBeforeTheRenameAndTheDirectoryAfter) {
  Open(0600);
  calls::seen.clear();
  calls::recording = true;
  fh_ = Replace::safe_replace_content(fh_, lock_, {"new"});
  calls::recording = false;
  EXPECT_EQ(calls::seen, (std::vector<std::string>{"fsync file", "rename", "fsync dir"}));
}

TEST_F(ReplaceTest, AFailedFlushKeepsTheOldContentAndNoCopy) {
  Open(0600);
  calls::recording = true;
  calls::fail_fsync_with = EIO;
  EXPECT_THROW(Replace::safe_replace_content(fh_, lock_, {"new"}), Quorix::Exception::IO);
  calls::recording = false;
  calls::fail_fsync_with = 0;
  EXPECT_EQ(quorix_test::slurp(at("f")), "old");
  EXPECT_EQ(copies(), (std::set<std::string>{"f", "f.lock"}));
}

TEST_F(ReplaceTest, SafeReplaceContentWritesTheValuesInOrder) {
  Open(0600);
  fh_ = Replace::safe_replace_content(fh_, lock_, std::vector<std::string>{"one", "two", "three"});
  EXPECT_EQ(quorix_test::slurp(at("f")), "onetwothree");
  fh_ = Replace::safe_replace_content(fh_, lock_, {"a", "b"});
  EXPECT_EQ(quorix_test::slurp(at("f")), "ab");
}

TEST_F(ReplaceTest, RefusesAFileLockedElsewhereAndASkippedLock) {
  Open(0600);
  FileHandle other(::open(at("f").c_str(), O_RDONLY));
  ::flock(fh_.fileno(), LOCK_UN);
  // A shared lock held through another description is enough to keep the replace from getting its
  // exclusive one.
  ASSERT_EQ(::flock(other.fileno(), LOCK_SH), 0);
  auto writer = [](FileHandle&, const std::string&, mode_t) { return true; };
  EXPECT_THROW(Replace::locked_atomic_replace_contents(fh_, lock_, writer), Quorix::Exception::PlainText);
  ::flock(other.fileno(), LOCK_UN);
  // The shared lock is gone by now, so this refusal is due to the skipped lock.
  SafeFile::Lock skipped = SafeFile::Lock::skipped();
  EXPECT_THROW(Replace::locked_atomic_replace_contents(fh_, skipped, writer), std::runtime_error);
  EXPECT_EQ(quorix_test::slurp(at("f")), "old");
}

TEST_F(ReplaceTest, LongestNamesStillGetAFreshCopy) {
  // 255 bytes is the longest name common Linux file systems take, so a copy named by adding a
  // suffix to it could not be created.
  std::string name(255, 'n');
  std::string path = at(name);
  quorix_test::spew(path, "old");
  FileHandle fh;
  SafeFile::Lock lock = SafeFile::safesysopen(fh, path, O_RDWR, 0600);
  ASSERT_TRUE(lock);
  fh = Replace::safe_replace_content(fh, lock, {"new"});
  EXPECT_EQ(quorix_test::slurp(path), "new");
  EXPECT_TRUE(SafeFile::safeclose(fh, lock));
  EXPECT_EQ(names(), std::set<std::string>{name});
}

}  // namespace
