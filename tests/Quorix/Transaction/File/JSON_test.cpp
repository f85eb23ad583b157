#include "Quorix/Transaction/File/JSON.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quorix/Transaction/File/JSONReader.hpp"

namespace {

namespace fs = std::filesystem;
using Quorix::Value;
using Quorix::Transaction::File::JSON;
using Quorix::Transaction::File::JSONReader;

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TransactionJSON : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path("/var/quorix") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "state.json").string();
  }
  // Nothing but the state file may remain: no lock file, no temporary copy.
  void ExpectOnlyStateFile() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"state.json"});
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(TransactionJSON, NewFileIsCreatedWith0600AndSavedDurably) {
  {
    JSON txn({.path = path_});
    EXPECT_TRUE(txn.get_data().is_null());
    txn.set_data({{"challenge", "abc"}, {"expires", 300}});
    EXPECT_TRUE(txn.save_and_close_or_die());
  }
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Value::parse(slurp(path_)), (Value{{"challenge", "abc"}, {"expires", 300}}));
  JSONReader reader({.path = path_});
  EXPECT_EQ(reader.get_data()["challenge"], "abc");
  ExpectOnlyStateFile();
}

TEST_F(TransactionJSON, ConcurrentIncrementsLoseNothing) {
  constexpr int kProcs = 32, kEach = 200;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      try {
        for (int i = 0; i < kEach; ++i) {
          JSON txn({.path = path_});
          Value& d = txn.get_data();
          int n = d.is_null() ? 0 : d["count"].get<int>();
          txn.set_data({{"count", n + 1}});
          txn.save_and_close_or_die();
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "child: %s\n", e.what());
        rc = 1;
      }
      _exit(rc);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Value::parse(slurp(path_))["count"], kProcs * kEach);
  ExpectOnlyStateFile();
}

}  // namespace
