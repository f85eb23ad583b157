/*
 * Exercises the temporary file, temporary directory and random data calls against the real file
 * system. Tests that create entries hand the returned paths to a Cleanup object, then check name,
 * mode and handle state before its destructor removes them. Failures are checked through the type
 * or fields of the thrown exception, and the API functions through the values they return. The
 * umask is state of the whole process, so the test that changes it also puts it back.
 */
#include "Quorix/Rand.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Quorix/Exception.hpp"

namespace {

namespace fs = std::filesystem;

// /tmp is the machine's own: whatever a test makes there goes again.
struct Cleanup {
  std::vector<std::string> paths;
  ~Cleanup() {
    std::error_code ec;
    // The overload with an error code keeps the destructor from throwing over a path that is gone
    // or cannot be removed.
    for (const auto& p : paths) fs::remove_all(p, ec);
  }
};

mode_t mode_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(Rand, TempFilesAndDirectoriesHaveTheirModesWhateverTheUmask) {
  // A mask that would take the owner's own rights away.
  const mode_t before = 0700;
  // 0600 under a mask of 0700 would come out as 0000, so the modes below show that the mask does
  // not reach the new entries.
  mode_t previous = umask(before);

  Cleanup made;
  auto f = Quorix::Rand::get_tmp_file_by_name("/tmp/upload");
  made.paths.push_back(f.path);
  ASSERT_TRUE(f.handle.is_open());
  EXPECT_EQ(f.path.rfind("/tmp/upload.work.", 0), 0u) << f.path;
  EXPECT_EQ(f.path.size(), std::string("/tmp/upload.work.").size() + 8);
  EXPECT_EQ(mode_of(f.path), 0600u);
  EXPECT_EQ(write(f.handle.fileno(), "x", 1), 1);
  EXPECT_TRUE(f.handle.close());

  std::string d = Quorix::Rand::get_tmp_dir_by_name("/tmp/cache", "d");
  made.paths.push_back(d);
  EXPECT_EQ(d.rfind("/tmp/cache.d.", 0), 0u) << d;
  EXPECT_EQ(mode_of(d), 0700u);

  auto skip = Quorix::Rand::get_tmp_file_by_name("/tmp/name", ".x", Quorix::Rand::TYPE_FILE, Quorix::Rand::SKIP_OPEN);
  EXPECT_FALSE(skip.handle.is_open());
  EXPECT_FALSE(fs::exists(skip.path));

  // umask() sets and returns in one step: this restores the process's mask and shows that the
  // calls above left 0700 in place.
  EXPECT_EQ(umask(previous), before) << "the caller's umask must be restored";

  auto g = Quorix::Rand::gettmpfile();
  made.paths.push_back(g.path);
  EXPECT_EQ(g.path.rfind(std::string(Quorix::Rand::TMP_FILE_TEMPLATE), 0), 0u);
  made.paths.push_back(Quorix::Rand::gettmpdir());
  EXPECT_TRUE(fs::is_directory(made.paths.back()));
}

TEST(Rand, LongLastComponentIsCutToFit) {
  Cleanup made;
  std::string dir = Quorix::Rand::gettmpdir();
  made.paths.push_back(dir);
  std::string longname(300, 'n');
  auto f = Quorix::Rand::get_tmp_file_by_name(dir + "//" + longname, "tail");
  std::string last = fs::path(f.path).filename();
  EXPECT_EQ(last.size(), 255u);
  EXPECT_EQ(f.path.substr(0, dir.size() + 1), dir + "/") << "runs of / become one";
  // The 255 characters end in .tail. (6) and 8 more, which leaves 255 - 14 = 241 for the cut name;
  // so the suffix starts at index 241, written here as 246 - 5.
  EXPECT_EQ(last.substr(246 - 5, 6), ".tail.");
}

TEST(Rand, GivesUpWithTheLastNameAndError) {
  try {
    Quorix::Rand::get_tmp_file_by_name("/nonexistent-dir/x");
    FAIL() << "expected an exception";
  } catch (const Quorix::Exception::TempFile& e) {
    EXPECT_EQ(Quorix::text(e.get("path")).rfind("/nonexistent-dir/x.work.", 0), 0u);
    EXPECT_EQ(Quorix::text(e.get("error")), "No such file or directory");
  }
}

TEST(Rand, Api) {
  EXPECT_EQ(*Quorix::Rand::api2("getranddata"), (Quorix::Value{{"allow_demo", 1}}));
  EXPECT_FALSE(Quorix::Rand::api2("nothing").has_value());
  EXPECT_EQ(Quorix::text(Quorix::Rand::api2_getranddata(Quorix::Value::object())["random"]).size(), 16u);
  EXPECT_EQ(Quorix::text(Quorix::Rand::api2_getranddata({{"length", "0"}})["random"]).size(), 16u);
  EXPECT_EQ(Quorix::text(Quorix::Rand::api2_getranddata({{"length", 40}})["random"]).size(), 40u);
  EXPECT_THROW(Quorix::Rand::api2_getranddata({{"length", "4; rm"}}), Quorix::Exception::InvalidParameter);
}

TEST(Rand, ApiLengthIsCapped) {
  using Quorix::Rand::API_MAX_LENGTH;
  EXPECT_EQ(Quorix::text(Quorix::Rand::api2_getranddata({{"length", API_MAX_LENGTH}})["random"]).size(),
            API_MAX_LENGTH);
  for (const Quorix::Value& too_long : {Quorix::Value(API_MAX_LENGTH + 1), Quorix::Value("100000000000")})
    EXPECT_THROW(Quorix::Rand::api2_getranddata({{"length", too_long}}), Quorix::Exception::InvalidParameter)
        << too_long;
}

}  // namespace
