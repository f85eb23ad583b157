// The installed program wp_dashboard: exit status and output of run, the root check, and what
// it loads at start.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr const char* PROGRAM = "/usr/local/quorix/bin/wp_dashboard";

struct Result {
  int status = -1;
  std::string out;  // standard output and error together
};

// Runs the program with args, optionally as another user; both output streams together.
Result run(const std::vector<std::string>& args, uid_t as = 0) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (as != 0 && (setgid(as) != 0 || setuid(as) != 0)) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PROGRAM, argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  Result r;
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(WPDashboardProgram, ExitsWithTheCommandsStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string starts;
  };
  const Case cases[] = {
      {{}, 0, "Usage: wp_dashboard"},
      {{"--help"}, 0, "Usage: wp_dashboard"},
      {{"status"}, 0, "Not connected.\n"},
      {{"status", "now"}, 1, "The status command takes no arguments.\n"},
      {{"disconnect"}, 1, "This server is not linked"},
      {{"frobnicate"}, 1, "Unknown command: frobnicate\n"},
      {{"--bincheck"}, 0, ""},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << label << ": " << r.out;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << label << ": " << r.out;
  }
}

TEST(WPDashboardProgram, OnlyRootRunsTheCommands) {
  for (const char* command : {"status", "generate-link", "disconnect"}) {
    Result r = run({command}, 65534);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "wp_dashboard must be run as root.\n") << command;
  }
  EXPECT_EQ(run({"--help"}, 65534).status, 0) << "the usage is for everyone";
  EXPECT_EQ(access("/var/quorix/wp_dashboard/challenge.json", F_OK), -1) << "nothing was written";
}

// The program starts once per command: it must not load the HTTPS libraries (their start-up
// alone costs more than a whole status report), which only the acceptance needs.
TEST(WPDashboardProgram, DoesNotLoadTheHTTPSLibraries) {
  std::string cmd = std::string("readelf -d ") + PROGRAM;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string dynamic;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) dynamic.append(buf.data(), n);
  ASSERT_EQ(pclose(p), 0) << dynamic;
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  for (const char* lib : {"libcurl", "libjose", "libpsl", "libssl"})
    EXPECT_EQ(dynamic.find(std::string("[") + lib), std::string::npos) << lib << " is loaded:\n" << dynamic;
}

}  // namespace
