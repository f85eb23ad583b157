// The lexicon builder: a source whose phrases a locale handle could not format fails the build
// and leaves the output as it was.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Files.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* PROGRAM = QUORIX_BINARY_DIR "/build_lexicon";

struct Result {
  int status = -1;
  std::string err;  // standard error
};

// Runs the builder on source and output in a child process and collects what it writes to standard
// error. The status stays -1 when no pipe could be made.
Result build(const std::string& source, const std::string& output) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    execl(PROGRAM, PROGRAM, source.c_str(), output.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. 127 matches neither the 0 nor the 1 the cases expect, and
    // _exit keeps the child from running the test program's exit handlers.
    _exit(127);
  }
  // While the parent held this write end open, the read loop below would never see end of file.
  close(pipefd[1]);
  Result r;
  char buf[4096];
  // Reads to the end before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by SIGSEGV (11) gives 139, so a crash cannot pass for a refusal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(BuildLexicon, RefusesPhrasesAHandleCouldNotFormat) {
  struct Case {
    const char* source;
    const char* fault;  // in the message; nullptr: the build succeeds
  } cases[] = {
      {R"({"Hello": "", "[_1] files": "[quant,_1,Datei,Dateien] [output,strong,_2] [#,_1]"})", nullptr},
      {R"({"x [_1]": "[datetime,_1,hm] [local_datetime,_1] [get_locale_name] [format_bytes,_1]"})", nullptr},
      {R"({"[_1] files": "[nosuch,_1] Dateien"})", "nosuch"},
      {R"({"[convert,1,m,ft]": ""})", "convert"},
      {R"({"ok": "[maketext,x]"})", "maketext"},
      {R"({"ok": "[_1"})", "Unterminated bracket group"},
  };
  const std::string dir = "/var/quorix/build_lexicon";
  fs::create_directories(dir);
  for (const auto& c : cases) {
    const std::string source = dir + "/xx.json", output = dir + "/xx.cdb";
    quorix_test::spew(source, c.source);
    // Every case shares this path, so an output left by an earlier case would spoil the existence
    // checks.
    fs::remove(output);
    Result r = build(source, output);
    if (!c.fault) {
      EXPECT_EQ(r.status, 0) << c.source << ": " << r.err;
      EXPECT_TRUE(fs::exists(output)) << c.source;
    } else {
      EXPECT_EQ(r.status, 1) << c.source;
      EXPECT_NE(r.err.find(c.fault), std::string::npos) << c.source << ": " << r.err;
      EXPECT_FALSE(fs::exists(output)) << c.source;
    }
  }
}

}  // namespace
