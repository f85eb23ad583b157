#include "Quorix/Destruct.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "Quorix/BinCheck.hpp"
#include "support/Child.hpp"

namespace {

int report_fd = -1;

// Built before the watch starts, like an object of the program's start: destroyed in teardown.
struct Reporter {
  ~Reporter() {
    char verdict[2] = {Quorix::Destruct::in_global_destruction() ? 'T' : 'F',
                       Quorix::Destruct::in_dangerous_global_destruction() ? 'T' : 'F'};
    ssize_t ignored = write(report_fd, verdict, 2);
    (void)ignored;
  }
};

TEST(Destruct, TeardownIsSeenByWhatTheStartBuilt) {
  for (bool product_program : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      report_fd = fds[1];
      static Reporter reporter;
      if (product_program) Quorix::BinCheck::process(std::nullopt);
      else Quorix::Destruct::watch();
      std::exit(0);
    }
    close(fds[1]);
    std::string verdict = quorix_test::read_all(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(verdict, product_program ? "TT" : "TF");
  }
  // Asked during the run (this also starts the watch here, after the children).
  EXPECT_FALSE(Quorix::Destruct::in_global_destruction());
  EXPECT_FALSE(Quorix::Destruct::in_dangerous_global_destruction());
}

}  // namespace
