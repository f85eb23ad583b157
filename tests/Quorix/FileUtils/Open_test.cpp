/*
 * Checks the helpers that open files with exact permissions or open regular files alone, and the
 * guard that sets and restores the umask. Paths come from at(), and the outcome is read back from
 * the kernel with stat, fcntl and umask instead of being taken from the helpers. The umask is
 * state of the whole process that can be read only by setting it, so the checks pass ::umask the
 * value they expect: the call returns the old mask and leaves an unchanged one as it was. Errno
 * carries the reason of a refusal, so it is compared right after the call.
 */
#include "Quorix/FileUtils/Open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Umask.hpp"
#include "support/Planted.hpp"

namespace {

using Quorix::FileHandle;
using Quorix::FileUtils::Open::open_regular;
using Quorix::FileUtils::Open::open_regular_error_text;
using Quorix::FileUtils::Open::sysopen_with_real_perms;
using quorix_test::FileTest;
using quorix_test::mode_of;

class SysopenWithRealPerms : public FileTest {};

TEST_F(SysopenWithRealPerms, CreatedFileGetsExactlyThePermissionsWhateverTheMask) {
  // Under mask 0022 a plain open asking for 0666 would create 0644, yet 0666 is expected here. The
  // last row asks for 04755 and expects 0755 to be read back.
  struct Case {
    mode_t mask, perms, expected;
  } cases[] = {{0077, 0600, 0600}, {0000, 0600, 0600}, {0077, 0644, 0644}, {0022, 0666, 0666}, {0, 04755, 0755}};
  int n = 0;
  for (const auto& c : cases) {
    Quorix::Umask mask{c.mask};
    // O_EXCL fails on a name that exists, so the counter gives each case a fresh file.
    std::string p = at("f" + std::to_string(n++));
    FileHandle fh;
    ASSERT_TRUE(sysopen_with_real_perms(fh, p, O_WRONLY | O_CREAT | O_EXCL, c.perms));
    EXPECT_EQ(mode_of(p), c.expected) << std::oct << c.mask << " " << c.perms;
    EXPECT_EQ(::umask(c.mask), c.mask) << "mask not restored";
    // The caller's flags hold no O_CLOEXEC, so the helper has to add it.
    EXPECT_EQ(::fcntl(fh.fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST_F(SysopenWithRealPerms, FlagsByNameAndFailures) {
  FileHandle fh;
  ASSERT_TRUE(sysopen_with_real_perms(fh, at("log"), "O_WRONLY|O_APPEND|O_CREAT", 0600));
  EXPECT_EQ(mode_of(at("log")), 0600u);
  // F_GETFL reports the access mode and status flags but not O_CREAT, so the mask picks out just
  // the bits that can be compared.
  EXPECT_EQ(::fcntl(fh.fileno(), F_GETFL) & (O_APPEND | O_ACCMODE), O_APPEND | O_WRONLY);
  // An unknown flag name has to throw. Dropping it would open the file with fewer flags than the
  // caller wrote.
  EXPECT_THROW(sysopen_with_real_perms(fh, at("x"), "O_WRONLY|O_NOPE", 0600), std::runtime_error);

  Quorix::Umask mask{022};
  // Cleared so that a leftover value cannot pass for the error of this open.
  errno = 0;
  EXPECT_FALSE(sysopen_with_real_perms(fh, at("missing/dir/file"), O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(::umask(022), 022u) << "mask must be back after a failed open";
  // The explicit length 2 keeps the NUL byte in the path. As a C string the path would end before
  // it, and a different file, "nul", would be created.
  EXPECT_FALSE(sysopen_with_real_perms(fh, at("nul") + std::string("\0x", 2), O_WRONLY | O_CREAT, 0600));
  EXPECT_EQ(errno, EINVAL);
}

class OpenRegular : public FileTest {};

// Whatever is planted at the path, with whatever flags: no link followed or made to create its
// target, nothing waited on, and the refusal names what is there.
TEST_F(OpenRegular, RefusesWhatIsNotARegularFileWithoutWaitingOrFollowing) {
  using quorix_test::Plant;
  // The error is the errno expected from the refusal. It follows what is planted: ELOOP for links,
  // EISDIR for directories, EBADFD for pipes.
  struct Case {
    Plant plant;
    int flags;
    int error;
  } cases[] = {
      {Plant::link, O_RDONLY, ELOOP},
      {Plant::link, O_WRONLY | O_CREAT | O_TRUNC, ELOOP},
      {Plant::dangling_link, O_WRONLY | O_CREAT, ELOOP},
      {Plant::dangling_link, O_RDWR | O_CREAT | O_TRUNC, ELOOP},
      {Plant::fifo, O_RDONLY, EBADFD},
      {Plant::fifo, O_WRONLY | O_CREAT | O_TRUNC, EBADFD},  // no reader: the open itself fails
      {Plant::fifo, O_RDWR, EBADFD},
      {Plant::directory, O_RDONLY, EISDIR},
      {Plant::directory, O_RDWR | O_CREAT, EISDIR},
  };
  const std::string path = at("planted"), target = at("target");
  for (const auto& c : cases) {
    quorix_test::plant(c.plant, path, target);
    // Opening a pipe for reading can block until a writer comes, so the time limit turns a hang
    // into a failure. The code returned tells what went wrong: 1 the open succeeded, 2 the handle
    // stayed open after a refusal, 3 another errno.
    int rc = quorix_test::within_seconds(5, [&] {
      FileHandle fh;
      errno = 0;
      if (open_regular(fh, path, c.flags, 0600)) return 1;
      if (fh.is_open()) return 2;
      return errno == c.error ? 0 : 3;
    });
    EXPECT_EQ(rc, 0) << name_of(c.plant) << " flags " << c.flags;
    EXPECT_TRUE(quorix_test::target_untouched(c.plant, target)) << name_of(c.plant) << " flags " << c.flags;
  }
  FileHandle fh;
  EXPECT_FALSE(open_regular(fh, "/dev/null", O_RDWR));
  EXPECT_EQ(errno, EBADFD) << "a device is no regular file either";
  EXPECT_FALSE(open_regular(fh, at("missing"), O_RDONLY));
  EXPECT_EQ(errno, ENOENT);
  // The three errno values for a wrong kind of file share one wording, while others such as ENOENT
  // keep the system's text.
  for (int err : {ELOOP, EISDIR, EBADFD})
    EXPECT_NE(open_regular_error_text(err).find("not a regular file"), std::string::npos) << err;
  EXPECT_EQ(open_regular_error_text(ENOENT), std::strerror(ENOENT));
}

TEST_F(OpenRegular, ARegularFileOpensBlockingUnlessAskedAndANewOneGetsItsPermissions) {
  struct Case {
    // The order matters: the first row creates the file, and the later ones, without O_CREAT, open
    // that same file.
    int flags;
    bool nonblocking;
  } cases[] = {{O_RDWR | O_CREAT, false}, {O_RDONLY, false}, {O_WRONLY | O_APPEND, false}, {O_RDWR | O_NONBLOCK, true}};
  // This mask would cut 0640 down to 0600, so the mode check after the loop shows that it was
  // overcome.
  Quorix::Umask mask{077};
  for (const auto& c : cases) {
    FileHandle fh;
    ASSERT_TRUE(open_regular(fh, at("f"), c.flags, 0640)) << c.flags << ": " << std::strerror(errno);
    int fl = ::fcntl(fh.fileno(), F_GETFL);
    EXPECT_EQ((fl & O_NONBLOCK) != 0, c.nonblocking) << c.flags;
    EXPECT_EQ(fl & O_ACCMODE, c.flags & O_ACCMODE) << c.flags;
    EXPECT_EQ(::fcntl(fh.fileno(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.flags;
  }
  EXPECT_EQ(mode_of(at("f")), 0640u);
}

TEST(Umask, RestoresThePreviousMaskAndWarnsWhenItWasChanged) {
  // The warning checked below goes to a log in this directory.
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
    // The mask is changed to 0 behind the guard's back. Its end must still bring back 022, and
    // must warn because it did not find its own 077.
    Quorix::Umask guard{077};
    ::umask(0);
  }
  EXPECT_EQ(::umask(022), 022u);
  EXPECT_NE(quorix_test::log_text().find("file-creation mask changed"), std::string::npos);
  // Bits the kernel does not keep are no change.
  std::filesystem::remove(quorix_test::kLog);
  { Quorix::Umask guard{07177}; }
  // umask keeps the bits of 0777, so 07177 is stored as 0177. Comparing the stored mask with the
  // full 07177 would raise a false warning.
  EXPECT_EQ(::umask(022), 022u);
  EXPECT_EQ(quorix_test::log_text().find("file-creation mask changed"), std::string::npos);
}

}  // namespace
