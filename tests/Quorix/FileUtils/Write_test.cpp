/*
 * Checks Write::overwrite, which writes new content to a temporary file and renames it over the
 * target, so that a failure leaves the old file in place. The content comes as a string or from a
 * writer callback that gets the open handle. A new directory for each test lets names(dir) reveal
 * a temporary left behind. One test records the flush and rename calls through calls::seen while
 * calls::recording is on.
 */
#include "Quorix/FileUtils/Write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quorix/Exception.hpp"
#include "support/DurabilityCalls.hpp"
#include "support/Files.hpp"

namespace {

namespace fs = std::filesystem;
namespace Write = Quorix::FileUtils::Write;

using quorix_test::slurp;
using quorix_test::spew;

// Sorted because a directory is listed in no fixed order, which would make the comparisons depend
// on the file system.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An ASSERT cannot be used in a function that returns a value, so a failed stat is recorded by
// EXPECT and the zeroed struct yields mode 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class Overwrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/write_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    target = dir + "/target";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir, target;
};

TEST_F(Overwrite, ReplacesTheContentWithTheModeAskedFor) {
  // With 077 in force a plain create would turn 0640 and 0644 into 0600, so the expected modes
  // hold only if overwrite sets them itself. The mask belongs to the process and is put back at
  // the end.
  const ::mode_t old_mask = ::umask(077);
  struct Case {
    Write::Options options;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {{}, 0640},
      {{.tmp_template = dir + "/(saving)"}, 0644},
      {{.tmp_template = dir + "/x", .tmp_suffix = ".tmp"}, 0600},
      {{.tmp_path = dir + "/target.tmp.fixed"}, 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The number makes the content differ from the round before, so a write that did nothing would
    // show. The NUL byte catches a write that stops at the end of a C string.
    const std::string content = "content " + std::to_string(++n) + std::string("\0x", 2);
    Write::overwrite(target, content, c.mode, c.options);
    EXPECT_EQ(slurp(target), content);
    EXPECT_EQ(mode_of(target), c.mode);
    EXPECT_EQ(names(dir), std::vector<std::string>{"target"});
  }
  ::umask(old_mask);
}

TEST_F(Overwrite, AWriterWritesThroughTheDescriptor) {
  // An ASSERT inside the lambda returns from the lambda alone, so overwrite would carry on after
  // it. The failure is still recorded.
  Write::overwrite(target, 0644, [](Quorix::FileHandle& fh) {
    ASSERT_EQ(::write(fh.fileno(), "abc", 3), 3);
    ASSERT_EQ(::lseek(fh.fileno(), 0, SEEK_SET), 0);  // a writer may go back, as database builders do
    ASSERT_EQ(::write(fh.fileno(), "X", 1), 1);
  });
  EXPECT_EQ(slurp(target), "Xbc");
}

TEST_F(Overwrite, FailuresLeaveTheOldFileAndNoTemporary) {
  spew(target, "old");
  // The writer gives up: its error passes on.
  EXPECT_THROW(Write::overwrite(target, 0644, [](Quorix::FileHandle&) { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names(dir), std::vector<std::string>{"target"});
  // The rename fails: the target is a directory.
  fs::create_directory(dir + "/adir");
  // Caught by hand because the error's own field is checked too. Renaming a file over a directory
  // fails with EISDIR, after the temporary has been written.
  try {
    Write::overwrite(dir + "/adir", "new", 0644, {.tmp_path = dir + "/adir.tmp"});
    ADD_FAILURE() << "no error";
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("error"), std::strerror(EISDIR));
  }
  // adir.tmp is missing from the list, so the temporary was removed after the failed rename.
  EXPECT_EQ(names(dir), (std::vector<std::string>{"adir", "target"}));
  // No directory to create the temporary in.
  EXPECT_THROW(Write::overwrite(dir + "/nodir/x", "new", 0644), Quorix::Exception::TempFile);
  try {
    // With a fixed temporary path the same missing directory gives an IO error carrying ENOENT,
    // not the TempFile error of the call above.
    Write::overwrite(dir + "/nodir/x", "new", 0644, {.tmp_path = dir + "/nodir/x.tmp"});
    ADD_FAILURE() << "no error";
  } catch (const Quorix::Exception::IO& e) {
    EXPECT_EQ(e.get("error"), std::strerror(ENOENT));
  }
}

TEST_F(Overwrite, FlushesTheContentThenRenamesThenFlushesTheDirectory) {
  spew(target, "old");
  // Recording is on just around the call, so that file work of the fixture does not get into the
  // list.
  calls::seen.clear();
  calls::recording = true;
  Write::overwrite(target, "new", 0644);
  calls::recording = false;
  // The content is flushed before the rename, or a crash could leave the target's name on data
  // that never reached the disk. Flushing the directory afterwards makes the rename itself last.
  EXPECT_EQ(calls::seen, (std::vector<std::string>{"fsync file", "rename", "fsync dir"}));
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(Overwrite, AFixedTemporaryLeftBehindIsReplacedNotFollowed) {
  spew(dir + "/victim", "precious");
  // Opening the temporary's path without removing what is there would write through this link into
  // victim.
  fs::create_symlink(dir + "/victim", target + ".tmp.1");
  Write::overwrite(target, "new", 0644, {.tmp_path = target + ".tmp.1"});
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(slurp(dir + "/victim"), "precious");
  EXPECT_EQ(names(dir), (std::vector<std::string>{"target", "victim"}));
}

}  // namespace
