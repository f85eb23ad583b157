/*
 * Checks the self-check words that make a program print one line and exit instead of starting.
 * Because process may end the process that calls it, run calls it in a forked child and returns
 * the exit status and the captured output. The installed endpoint is then asked the same through a
 * command line, and the last test calls process directly to see the module it registers.
 */
#include "Quorix/BinCheck.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "Quorix/LoadModule.hpp"
#include "support/Child.hpp"

namespace {

struct Outcome {
  // The exit code, or -1 when the child did not exit normally, for example after a signal.
  int status;
  std::string out;
};

// process() in a child with its standard output captured.
Outcome run(std::optional<std::string_view> arg) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    Quorix::BinCheck::process(arg);
    // Reached only if process returns. The distinct status 3 marks a normal start, and _exit keeps
    // the child from running the parent's remaining tests and exit handlers.
    ssize_t ignored = write(1, "normal start\n", 13);
    (void)ignored;
    _exit(3);
  }
  // The parent must drop its write end, or read_all would never see the end of the output. Reading
  // comes before waitpid so that a child blocked on a full pipe cannot stall both sides.
  close(fds[1]);
  std::string out = quorix_test::read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(BinCheck, SelfCheckWordsEndTheProcess) {
  Outcome check = run("--bincheck");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "BinCheck ok\n");

  Outcome mem = run("--basemem");
  EXPECT_EQ(mem.status, 0);
  EXPECT_TRUE(std::regex_match(mem.out, std::regex("Base memory: [0-9]+ kB\n"))) << mem.out;

  // Only the exact words count: no argument, a longer word, an empty one and an unrelated one all
  // lead to a normal start.
  for (auto other : {std::optional<std::string_view>{}, std::optional<std::string_view>{"--bincheckx"},
                     std::optional<std::string_view>{""}, std::optional<std::string_view>{"jwt=x"}}) {
    Outcome normal = run(other);
    EXPECT_EQ(normal.status, 3);
    EXPECT_EQ(normal.out, "normal start\n");
  }
}

TEST(BinCheck, TheInstalledEndpointAnswersTheSelfCheck) {
  const std::string program = "/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the sandbox holds the staged installation";
  struct Case {
    const char* arg;
    const char* pattern;
  } cases[] = {{"--bincheck", "BinCheck ok\n"}, {"--basemem", "Base memory: [0-9]+ kB\n"}};
  for (const auto& c : cases) {
    // Error output is merged in, so any stray message breaks the match on the whole text.
    std::string cmd = program + " " + c.arg + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.arg;
    EXPECT_TRUE(std::regex_match(out, std::regex(c.pattern))) << c.arg << ": " << out;
  }
}

TEST(BinCheck, MarksTheProgramAsAProductProgram) {
  // This holds because the tests above call process only in children, whose changes never reach
  // this process. A direct call placed earlier in the same process would break it.
  EXPECT_FALSE(Quorix::LoadModule::module_is_loaded("Quorix::BinCheck"));
  Quorix::BinCheck::process(std::nullopt);
  EXPECT_TRUE(Quorix::LoadModule::module_is_loaded("Quorix::BinCheck"));
}

}  // namespace
