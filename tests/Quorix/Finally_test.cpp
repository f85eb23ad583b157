/*
 * Checks the guard that runs a list of clean-up actions, in order, when its scope ends. The
 * actions leave marks in local variables, or in a pipe where a second process is involved, and the
 * tests compare the marks once the guard is gone. Errors thrown by an action cannot leave the
 * destructor, so they are looked for in the log file. The last tests cover forks and static
 * guards, where running the actions would be wrong.
 */
#include "Quorix/Finally.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quorix/BinCheck.hpp"
#include "support/Files.hpp"

namespace {

// Each test runs alone in the sandbox, so the standard log starts empty.
std::string read_log() { return quorix_test::slurp("/usr/local/quorix/logs/error_log"); }

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

class FinallyTest : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir("/usr/local/quorix/logs", 0755); }
};

TEST_F(FinallyTest, AThrowingActionIsWarnedAndTheOthersStillRunInOrder) {
  // Declared outside the guard's scope, because the actions write to it through a reference while
  // the guard is being destroyed.
  std::vector<int> ran;
  {
    Quorix::Finally guard{[&] { ran.push_back(1); },
                          [&] {
                            ran.push_back(2);
                            throw std::runtime_error("second clean-up broke");
                          },
                          [&] { ran.push_back(3); }};
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  std::string log = read_log();
  // Exactly one: the failure is neither swallowed nor reported twice.
  EXPECT_EQ(count(log, "second clean-up broke"), 1) << log;
}

TEST_F(FinallyTest, RunsWhenTheScopeIsLeftByAnException) {
  bool ran = false;
  try {
    Quorix::Finally guard{[&] { ran = true; }};
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "leaving");  // the pending error is untouched
  }
  EXPECT_TRUE(ran);
}

TEST_F(FinallyTest, SkipHandsBackThePendingActionsAndNothingRuns) {
  int ran = 0;
  std::vector<Quorix::Finally::Action> pending;
  {
    // The steps 1 and 10 make the sum tell which actions ran: 0 for none, 11 for both once.
    Quorix::Finally guard{[&] { ++ran; }, [&] { ran += 10; }};
    pending = guard.skip();
    EXPECT_FALSE(guard.active());
    // The first skip gave the actions away, so a second has nothing left to hand out.
    EXPECT_TRUE(guard.skip().empty());
  }
  EXPECT_EQ(ran, 0);
  ASSERT_EQ(pending.size(), 2u);
  for (auto& f : pending) f();
  EXPECT_EQ(ran, 11);
}

TEST_F(FinallyTest, AddStartsAnewAfterSkipAndWorksOnAnEmptyGuard) {
  std::vector<std::string> ran;
  {
    Quorix::Finally empty;
    empty.add([&] { ran.push_back("added to empty"); });
  }
  {
    Quorix::Finally guard{[&] { ran.push_back("skipped"); }};
    guard.skip();
    guard.add([&] { ran.push_back("after skip"); });
    EXPECT_TRUE(guard.active());
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"added to empty", "after skip"}));
}

TEST_F(FinallyTest, AnActionAddedWhileRunningRunsLast) {
  std::vector<int> ran;
  {
    auto guard = std::make_unique<Quorix::Finally>();
    // The action reaches the guard through this raw pointer. unique_ptr::reset clears its own
    // pointer before it deletes the object, so guard.get() would be null while the actions run.
    Quorix::Finally* g = guard.get();
    g->add([&] {
      ran.push_back(1);
      // Added while the action for 2 is still waiting, so it has to run after that one.
      g->add([&] { ran.push_back(3); });
    });
    g->add([&] { ran.push_back(2); });
    guard.reset();
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(FinallyTest, EmptyActionsAreSkippedAndErrnoIsKept) {
  int ran = 0;
  // The action sets errno to ENOENT, and the destructor has to put EAGAIN back. Code that leaves a
  // scope on an error can then still read the errno it came for.
  errno = EAGAIN;
  {
    Quorix::Finally guard{Quorix::Finally::Action{}, [&] {
                            ++ran;
                            errno = ENOENT;
                          }};
  }
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(FinallyTest, AMovedFromGuardRunsNothing) {
  int ran = 0;
  {
    Quorix::Finally outer{[&] { ++ran; }};
    {
      // The actions run at the end of inner's scope. The destructor of outer comes later and must
      // not run them again, so the count stays at 1.
      Quorix::Finally inner{std::move(outer)};
      EXPECT_FALSE(outer.active());
    }
    EXPECT_EQ(ran, 1);
  }
  EXPECT_EQ(ran, 1);
}

TEST_F(FinallyTest, AForkedChildNeverRunsItsParentsActions) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  {
    Quorix::Finally guard{[&] { (void)!::write(pipefd[1], "P", 1); }};
    // The child writes "c" and leaves by _exit, which runs no destructors of the outer scopes. A
    // "P" from the child would therefore come from its moved copy of the guard.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        // The child's copy of the guard is destroyed here, with the parent's action inside.
        Quorix::Finally copy{std::move(guard)};
      }
      (void)!::write(pipefd[1], "c", 1);
      ::_exit(0);
    }
    int status = 0;
    // Waiting inside the guard's scope fixes the order of the marks: the child's "c" is in the
    // pipe before the parent's guard writes "P".
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
  }
  ::close(pipefd[1]);
  // The loop ends at end of file, which comes only once no process holds the write end. The parent
  // has to close its own copy first.
  std::string seen;
  char c;
  while (::read(pipefd[0], &c, 1) == 1) seen += c;
  ::close(pipefd[0]);
  EXPECT_EQ(seen, "cP");  // the child wrote only its marker; the parent's guard ran once
}

// A guard that outlives everything (a static made before the program's start-up check) must
// not run its actions in the final teardown; it reports where it was made instead.
[[gnu::noinline]] Quorix::Finally& leaked_guard(int fd) {
  // Built on the first call, with that call's descriptor copied into the action. A later call
  // would get the same guard whatever descriptor it passes.
  static Quorix::Finally guard{[fd] { (void)!::write(fd, "ran", 3); }};
  return guard;
}

TEST_F(FinallyTest, AGuardAliveAtTheFinalTeardownReportsInsteadOfRunning) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  // Done in a child, since the static guard, the start-up check and the exit would otherwise act
  // on the test program itself.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    leaked_guard(pipefd[1]);
    Quorix::BinCheck::process(std::nullopt);  // a product program: teardown is watched from here
    // std::exit destroys static objects, which is the moment under test. _exit would skip it.
    std::exit(0);
  }
  ::close(pipefd[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string seen;
  char buf[16];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  // Nothing in the pipe: the action, which would have written "ran", was not run.
  EXPECT_EQ(seen, "");
  std::string log = read_log();
  EXPECT_NE(log.find("] die ["), std::string::npos) << log;
  EXPECT_NE(log.find("still alive"), std::string::npos) << log;
  EXPECT_NE(log.find("leaked_guard"), std::string::npos) << log;  // the place it was made
}

}  // namespace
