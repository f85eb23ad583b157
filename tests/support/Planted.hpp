// What someone may put at a path before the system opens it: a symbolic link to another file, a
// dangling link, a FIFO, a directory. Tests plant each at a path the system reads, writes or
// locks, run the code (in a child with a time limit: a FIFO that is waited on must fail the test,
// not hang it) and check that the link's target is as it was.
//
//   for (Plant p : kPlants) {
//     plant(p, path, target);
//     EXPECT_EQ(within_seconds(5, [&] { ...; return 0; }), 0) << name_of(p);
//     EXPECT_TRUE(target_untouched(p, target)) << name_of(p);
//   }
//
// The target of a link is a file holding kTargetText with mode 0644; the dangling link's target
// does not exist, and must not exist afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/Child.hpp"
#include "support/Files.hpp"

namespace quorix_test {

enum class Plant { link, dangling_link, fifo, directory };

inline constexpr Plant kPlants[] = {Plant::link, Plant::dangling_link, Plant::fifo, Plant::directory};
inline constexpr const char* kTargetText = "another file's content\n";

inline const char* name_of(Plant p) {
  switch (p) {
    case Plant::link:
      return "symbolic link";
    case Plant::dangling_link:
      return "dangling link";
    case Plant::fifo:
      return "FIFO";
    case Plant::directory:
      return "directory";
  }
  return "?";
}

// Replaces whatever is at path (and at target) by the plant; a link points at target.
inline void plant(Plant p, const std::string& path, const std::string& target) {
  namespace fs = std::filesystem;
  fs::remove_all(path);
  fs::remove_all(target);
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  switch (p) {
    case Plant::link:
      write_file(target, kTargetText);
      ::chmod(target.c_str(), 0644);
      fs::create_symlink(target, path);
      break;
    case Plant::dangling_link:
      fs::create_symlink(target, path);
      break;
    case Plant::fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("test helper: mkfifo " + path);
      break;
    case Plant::directory:
      fs::create_directory(path);
      break;
  }
}

// The link's target still holds its text and mode; the dangling link's target was not made.
inline ::testing::AssertionResult target_untouched(Plant p, const std::string& target) {
  struct stat st {};
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (p == Plant::dangling_link) {
    if (exists) return ::testing::AssertionFailure() << "the dangling link's target " << target << " was made";
    return ::testing::AssertionSuccess();
  }
  if (p != Plant::link) return ::testing::AssertionSuccess();
  if (!exists) return ::testing::AssertionFailure() << "the link's target " << target << " is gone";
  if (slurp(target) != kTargetText)
    return ::testing::AssertionFailure() << "the link's target now holds \"" << slurp(target) << "\"";
  if ((st.st_mode & 07777) != 0644)
    return ::testing::AssertionFailure() << "the link's target now has mode 0" << std::oct << (st.st_mode & 07777);
  return ::testing::AssertionSuccess();
}

// Runs fn in a forked child that SIGALRM ends after the given seconds: fn's result, 99 when it
// threw, 128 + the signal when it was killed (142: it waited too long).
inline int within_seconds(unsigned seconds, const std::function<int()>& fn) {
  std::fflush(nullptr);
  return in_child([&] {
    ::alarm(seconds);
    return fn();
  });
}

}  // namespace quorix_test
