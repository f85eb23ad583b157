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

#include "support/Child.hpp"
#include "support/Files.hpp"

namespace quorix_test {

namespace fs = std::filesystem;

inline const char* kLog = "/usr/local/quorix/logs/error_log";
inline std::string log_text() { return slurp(kLog); }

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
