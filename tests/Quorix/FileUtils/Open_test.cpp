#include "Quorix/FileUtils/Open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Umask.hpp"

namespace {

using Quorix::FileHandle;
using Quorix::FileUtils::Open::sysopen_with_real_perms;
using quorix_test::FileTest;
using quorix_test::mode_of;

class SysopenWithRealPerms : public FileTest {};

TEST_F(SysopenWithRealPerms, CreatedFileGetsExactlyThePermissionsWhateverTheMask) {
  struct Case {
    mode_t mask, perms, expected;
  } cases[] = {{0077, 0600, 0600}, {0000, 0600, 0600}, {0077, 0644, 0644}, {0022, 0666, 0666}, {0, 04755, 0755}};
  int n = 0;
  for (const auto& c : cases) {
    Quorix::Umask mask{c.mask};
    std::string p = at("f" + std::to_string(n++));
    FileHandle fh;
    ASSERT_TRUE(sysopen_with_real_perms(fh, p, O_WRONLY | O_CREAT | O_EXCL, c.perms));
    EXPECT_EQ(mode_of(p), c.expected) << std::oct << c.mask << " " << c.perms;
    EXPECT_EQ(::umask(c.mask), c.mask) << "mask not restored";
    EXPECT_EQ(::fcntl(fh.fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST_F(SysopenWithRealPerms, FlagsByNameAndFailures) {
  FileHandle fh;
  ASSERT_TRUE(sysopen_with_real_perms(fh, at("log"), "O_WRONLY|O_APPEND|O_CREAT", 0600));
  EXPECT_EQ(mode_of(at("log")), 0600u);
  EXPECT_EQ(::fcntl(fh.fileno(), F_GETFL) & (O_APPEND | O_ACCMODE), O_APPEND | O_WRONLY);
  EXPECT_THROW(sysopen_with_real_perms(fh, at("x"), "O_WRONLY|O_NOPE", 0600), std::runtime_error);

  Quorix::Umask mask{022};
  errno = 0;
  EXPECT_FALSE(sysopen_with_real_perms(fh, at("missing/dir/file"), O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(::umask(022), 022u) << "mask must be back after a failed open";
  EXPECT_FALSE(sysopen_with_real_perms(fh, at("nul") + std::string("\0x", 2), O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(errno, EINVAL);
}

TEST(Umask, RestoresThePreviousMaskAndWarnsWhenItWasChanged) {
  std::filesystem::create_directories("/usr/local/quorix/logs");
  ::umask(022);
  {
    Quorix::Umask guard{077};
    EXPECT_EQ(guard.previous(), 022u);
    mode_t inside = ::umask(077);
    EXPECT_EQ(inside, 077u);
  }
  EXPECT_EQ(::umask(022), 022u);
  {
    Quorix::Umask guard{077};
    ::umask(0);
  }
  EXPECT_EQ(::umask(022), 022u);
  EXPECT_NE(quorix_test::log_text().find("file-creation mask changed"), std::string::npos);
  // Bits the kernel does not keep are no change.
  std::filesystem::remove(quorix_test::kLog);
  { Quorix::Umask guard{07177}; }
  EXPECT_EQ(::umask(022), 022u);
  EXPECT_EQ(quorix_test::log_text().find("file-creation mask changed"), std::string::npos);
}

}  // namespace
