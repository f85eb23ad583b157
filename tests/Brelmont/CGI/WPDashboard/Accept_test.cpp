/*
 * Checks the dashboard link's accept program at three levels: its query helpers called directly,
 * program_main in a forked child, and the installed CGI program run in an environment built from
 * nothing. run_cgi collects the exit status and both output streams for the last of these. The
 * program tests share files on the system, namely the connection record, the error log and the
 * verifying program, so what one of them leaves there can change another's answer.
 */
#include "Brelmont/CGI/WPDashboard/Accept.hpp"

#include <gtest/gtest.h>

namespace {

using Brelmont::CGI::WPDashboard::Accept::find_jwt;
using Brelmont::CGI::WPDashboard::Accept::percent_decode;

struct FindCase {
  const char* query;
  const char* token;  // nullptr: no usable parameter
};

TEST(AcceptFindJwt, FindsTheFirstNonEmptyParameterAtTheStartOrAfterAnAmpersand) {
  // The value runs up to the next "&", so "=" and a newline belong to it. Empty values are skipped
  // in favour of a later one, as in "jwt=&jwt=second". The name is case-sensitive and ";" does not
  // separate parameters.
  const FindCase cases[] = {
      {"jwt=abc", "abc"},
      {"jwt=&jwt=second", "second"},
      {"a=1&jwt=mid&b=2", "mid"},
      {"&jwt=lead", "lead"},
      {"jwt=a=b", "a=b"},
      {"jwt=x\ny&z", "x\ny"},
      {"jwt=first&jwt=second", "first"},
      {"xjwt=abc", nullptr},
      {"a=1&myjwt=abc", nullptr},
      {"JWT=abc", nullptr},
      {"a=1;jwt=abc", nullptr},
      {"jwt=", nullptr},
      {"jwt=&", nullptr},
      {"jwt", nullptr},
      {"", nullptr},
      {"a=1&jwt=&b=jwt=x", nullptr},
  };
  for (const auto& c : cases) {
    auto found = find_jwt(c.query);
    if (c.token) {
      ASSERT_TRUE(found.has_value()) << c.query;
      EXPECT_EQ(*found, c.token) << c.query;
    } else {
      // The message reads *found only when the check has failed, which is when there is a value.
      EXPECT_FALSE(found.has_value()) << c.query << " gave " << *found;
    }
  }
}

// "+" stays a plus sign, and a "%" without two hex digits after it is copied as it is. In "%%41"
// the first "%" therefore stays and "%41" becomes "A". The case with a zero byte gives its length,
// as a string built from the literal alone would end at that byte.
TEST(AcceptPercentDecode, DecodesEachEscapeOnceAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%2Eb%2ec", "a.b.c"},
      {"a+b", "a+b"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // the replacement is not scanned again
      {"%C3%A9", "\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},
      {"%", "%"},
      {"end%4", "end%4"},
      {"%ff%FF", "\xff\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace

// The installed program, run as the web service runs it: a fresh environment, the answer on
// standard output.
#include <fcntl.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr const char* PROGRAM = "/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi";

// A status of -1 means that the program could not be started or did not exit normally, for example
// because a signal ended it.
struct CgiRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Standard output comes through a pipe and standard error through a temporary file, so the child
// cannot block on a full error pipe while the parent is still reading the other stream.
CgiRun run_cgi(const std::map<std::string, std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return {};
  char err_name[] = "/tmp/accept-stderr.XXXXXX";
  int err = mkstemp(err_name);
  if (err < 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err, 2);
    close(out[0]);
    std::vector<std::string> strings;
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only after all strings are in place: growing the vector moves the strings
    // and would leave earlier pointers dangling.
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(PROGRAM), nullptr};
    execve(PROGRAM, argv, envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    _exit(127);
  }
  // The parent's copy of the write end must go, or read would never see the end of the output.
  close(out[1]);
  CgiRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  // Waits only after the pipe is drained; a child blocked on a full pipe would never exit. The
  // error file is complete from here on.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(err_name);
  r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  close(err);
  unlink(err_name);
  return r;
}

std::string standard_log() {
  std::ifstream in("/usr/local/quorix/logs/error_log");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With this record in place, a request that carries a token is answered with a redirect and the
// token is not verified.
void mark_linked() {
  std::filesystem::create_directories("/var/quorix/wp_dashboard");
  std::ofstream("/var/quorix/wp_dashboard/connection.json")
      << R"({"token_name":"x","connected_at":1,"server_guid":"g"})";
}

TEST(AcceptProgram, AnAlreadyLinkedServerIsRedirectedUnderTheSessionToken) {
  mark_linked();
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"qu_security_token", "/qusess0123"}}, "/qusess0123/brelmont/wp_dashboard.html"},
      {{}, "/brelmont/wp_dashboard.html"},
      // A token that could end the header early counts as empty: no header can be added.
      {{{"qu_security_token", "/qusess1\r\nSet-Cookie: a=b"}}, "/brelmont/wp_dashboard.html"},
      {{{"qu_security_token", "/qusess1\nX: y"}}, "/brelmont/wp_dashboard.html"},
  };
  for (const auto& [extra, target] : cases) {
    // The value is no well-formed token, so the redirect shows that its content is not looked at.
    std::map<std::string, std::string> env = {{"REMOTE_USER", "root"}, {"QUERY_STRING", "jwt=not.even.a.token"}};
    env.insert(extra.begin(), extra.end());
    CgiRun r = run_cgi(env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Status: 302 Found\r\nLocation: " + target + "\r\n\r\n");
  }
  // The parameter is checked first: without one the missing-token page still comes.
  CgiRun r = run_cgi({{"REMOTE_USER", "root"}, {"QUERY_STRING", "a=1"}});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.out.rfind("Content-type: text/html\r\n\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("The request has no connection token."), std::string::npos) << r.out;
}

// The programs' start-up installs the process-wide error handlers: an error that nothing
// catches is reported with a time stamp and its trace on standard error, while the reader gets
// a page without either: the error page when nothing was answered yet, else the notice block
// after what was printed.
TEST(AcceptProgram, TheStartUpInstallsTheErrorHandlers) {
  static const std::string header = "Content-type: text/html\r\n\r\n";
  const std::string notice =
      "<div class=\"quorix-error\"><p class=\"quorix-error-notice\">The system encountered an error and could not "
      "complete your request.</p></div>\n";
  // The request is a plain function pointer, which a lambda without captures converts to. It
  // stands in for the program's own request handling.
  struct Case {
    const char* what;
    int (*request)();
    std::string begins, holds, ends;
  } cases[] = {
      {"nothing answered yet", []() -> int { throw 42; }, header + "<!DOCTYPE html>",
       "<p class=\"error\">The system could not connect to the WordPress dashboard.</p>", "</html>\n"},
      {"a page printed",
       []() -> int {
         Brelmont::CGI::WPDashboard::Accept::_render_error_page("A page printed before.");
         throw 42;
       },
       header + "<!DOCTYPE html>", "<p class=\"error\">A page printed before.</p>\n</body>\n</html>\n" + notice,
       notice},
  };
  // Each case needs its own process, because the handlers under test end it with an abort.
  for (const auto& c : cases) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      ::setenv("REMOTE_USER", "root", 1);
      // Not an exception object, so main's own catch lets it pass; out of the noexcept frame it
      // reaches std::terminate, as in a program where nothing else catches it.
      [](int (*request)()) noexcept {
        char name[] = "accept.cgi";
        char* argv[] = {name, nullptr};
        Brelmont::CGI::WPDashboard::Accept::program_main(1, argv, request);
      }(c.request);
      // Reached only if the error did not end the process; the child then exits normally and the
      // check for SIGABRT fails.
      _exit(0);
    }
    close(out[1]);
    close(err[1]);
    std::string o, e;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) o.append(buf, static_cast<size_t>(n));
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) e.append(buf, static_cast<size_t>(n));
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // std::terminate has to end in abort even with the handlers installed, so the parent sees a
    // signal and not an exit status.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGABRT) << c.what << ": " << st;
    EXPECT_NE(e.find("A fatal error ended the program in unknown (pid "), std::string::npos) << e;
    EXPECT_NE(e.find("An error that is not an exception object ended the program.\n\t"), std::string::npos) << e;
    EXPECT_EQ(o.rfind(c.begins, 0), 0u) << c.what << ": " << o;
    EXPECT_NE(o.find(c.holds), std::string::npos) << c.what << ": " << o;
    EXPECT_TRUE(o.size() >= c.ends.size() && o.compare(o.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
        << c.what << ": " << o;
    // Neither the error text nor a function name from the trace may appear in the reader's page.
    EXPECT_EQ(o.find("not an exception object"), std::string::npos) << c.what << ": " << o;
    EXPECT_EQ(o.find("program_main"), std::string::npos) << c.what << ": " << o;
  }
}

TEST(AcceptProgram, TheRefusalNeedsNoTokenAndLooksAtNothingElse) {
  // The server is marked as linked so that a check made too late would show as a redirect instead
  // of the 403.
  mark_linked();
  for (const char* user : {"", "reseller"}) {
    CgiRun r = run_cgi({{"REMOTE_USER", user}, {"QUERY_STRING", "jwt=abc"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Status: 403 Forbidden\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\nAccess denied\n");
    EXPECT_EQ(r.err, "");
  }
  // Compares the whole log with nothing, so it must have been empty before this test.
  EXPECT_EQ(standard_log(), "") << "a refusal is not logged";
}

// When the verifying half cannot be run, nothing has been answered yet: the error goes to
// standard error with status 1, so that the web service answers on the program's behalf.
TEST(AcceptProgram, AVerifyingHalfThatCannotRunEndsWithStatus1) {
  // The program is not put back, so later tests cannot rely on it. The server must also not be
  // marked as linked, or the request would be redirected before the verifying half is tried.
  ASSERT_EQ(unlink(Brelmont::CGI::WPDashboard::Accept::VERIFY_PROGRAM), 0);
  CgiRun r = run_cgi({{"REMOTE_USER", "root"}, {"QUERY_STRING", "jwt=a.b.c"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(Brelmont::CGI::WPDashboard::Accept::VERIFY_PROGRAM), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The language comes from the session_locale cookie, and without one the page is in English.
// Requests without a token get the error page directly, so the verifying program is not needed.
TEST(AcceptProgram, TheErrorPageIsInTheReadersLanguage) {
  CgiRun de = run_cgi({{"REMOTE_USER", "root"}, {"QUERY_STRING", "a=1"}, {"HTTP_COOKIE", "session_locale=de"}});
  EXPECT_NE(de.out.find("<h1>WordPress-Dashboard-Verbindung</h1>"), std::string::npos) << de.out;
  EXPECT_NE(de.out.find("Die Anfrage enthält kein Verbindungstoken."), std::string::npos) << de.out;
  CgiRun en = run_cgi({{"REMOTE_USER", "root"}, {"QUERY_STRING", "a=1"}});
  EXPECT_NE(en.out.find("<h1>WordPress Dashboard Link</h1>"), std::string::npos) << en.out;
}

}  // namespace
