/*
 * Checks the return value, resulting mode bits and errors of ensure_directory_existence_and_mode
 * on paths that at() places for the test. The result is -1 when an existing directory's mode was
 * changed, 0 when nothing had to be done, and otherwise the number of directories created.
 */
#include "Quorix/Mkdir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Quorix/FileTestSupport.hpp"
#include "Quorix/Exception.hpp"

namespace {

using Quorix::Mkdir::ensure_directory_existence_and_mode;
using quorix_test::FileTest;
using quorix_test::mode_of;

class Mkdir : public FileTest {};

TEST_F(Mkdir, ExistingDirectoryGetsItsModeFixedOrIsLeftAlone) {
  std::string d = at("d");
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  ::chmod(d.c_str(), 0755);
  EXPECT_EQ(ensure_directory_existence_and_mode(d, 0700), -1);
  EXPECT_EQ(mode_of(d), 0700u);
  EXPECT_EQ(ensure_directory_existence_and_mode(d, 0700), 0);
  EXPECT_EQ(ensure_directory_existence_and_mode(d), 0);
}

TEST_F(Mkdir, MissingParentsAreCreatedWithTheExactModeWhateverTheMask) {
  struct Case {
    std::string rel;
    // The order matters: "a/b/c" creates three directories, so "a/b/c2" then finds "a/b" and
    // creates one. The trailing slash of "x/y/" adds nothing to its 2.
    int expected;
  } cases[] = {{"one", 1}, {"a/b/c", 3}, {"a/b/c2", 1}, {"x/y/", 2}};
  ::umask(0077);
  for (const auto& c : cases) {
    std::string p = at(c.rel);
    EXPECT_EQ(ensure_directory_existence_and_mode(p, 0750), c.expected) << c.rel;
    EXPECT_EQ(mode_of(p), 0750u) << c.rel;
  }
  EXPECT_EQ(mode_of(at("a")), 0750u);
  EXPECT_EQ(mode_of(at("a/b")), 0750u);
  // umask returns the mask it replaces, so this reads the old value while setting 022.
  EXPECT_EQ(::umask(022), 0077u) << "mask must be back";
}

TEST_F(Mkdir, PlainFileInTheWayThrowsDirectoryCreationWithEEXIST) {
  quorix_test::spew(at("file"), "x");
  try {
    ensure_directory_existence_and_mode(at("file"), 0700);
    FAIL() << "no error";
  } catch (const Quorix::Exception::DirectoryCreation& e) {
    EXPECT_EQ(e.get("errno"), EEXIST);
    EXPECT_EQ(e.get("path"), at("file"));
    EXPECT_EQ(e.get("mode"), "0700");
  }
  EXPECT_THROW(ensure_directory_existence_and_mode(at("file/sub"), 0700), Quorix::Exception);
}

}  // namespace
