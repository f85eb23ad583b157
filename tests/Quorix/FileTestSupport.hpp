// Helpers for the tests of the file, lock and transaction modules: a fresh directory per test
// (under /var/quorix, a tmpfs in the sandbox), the text of the standard log, and running code in
// a forked child (optionally as uid 65534). Whole-file reads and writes: support/Files.hpp.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "support/Files.hpp"

namespace quorix_test {

namespace fs = std::filesystem;

inline const char* kLog = "/usr/local/quorix/logs/error_log";
inline std::string log_text() { return slurp(kLog); }

// Runs fn in a forked child; the child's exit status is fn's result (0 = good). A child that
// throws exits with 99 after printing the error.
inline int in_child(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 98;
    try {
      rc = fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      rc = 99;
    }
    std::fflush(nullptr);
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// As in_child, after dropping to uid and gid 65534.
inline int as_nobody(const std::function<int()>& fn) {
  return in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 97;
    return fn();
  });
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("/usr/local/quorix/logs");
    dir_ = fs::path("/var/quorix/test") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::set<std::string> names() const {
    std::set<std::string> n;
    for (auto& e : fs::directory_iterator(dir_)) n.insert(e.path().filename().string());
    return n;
  }
  fs::path dir_;
};

}  // namespace quorix_test
