/*
 * Checks how errors and warnings are turned into reports: masked text, stack traces, timestamps,
 * and blocks written to the page on standard output beside the full report on standard error. The
 * handlers change process-wide state and a fatal error aborts, so those tests run in a forked
 * child through run_child, which returns both streams and the wait status. Inside the child,
 * enable comes before the output settings and the warnings under test. A noexcept lambda turns a
 * thrown error into std::terminate, which starts the fatal report.
 */
#include "Quorix/Carp.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "Quorix/Exception.hpp"
#include "Quorix/Template/Engine/Provider.hpp"

#include <gtest/gtest.h>

#include "Quorix/Parser/Vars.hpp"

namespace {

// Masking needs both a line that names a secret and a closed quoted string on it. An escaped quote
// does not end the string, so the whole of the api_token value goes. The result ends in a line
// break even when the input has none.
TEST(Carp, SanitizeMasksQuotedStringsOnLinesThatNameSecrets) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"login with password='hunter2' failed", "login with password='[MASKED-SECRET]' failed\n"},
      {"api_token: \"abc\\\"def\" and 'x'", "api_token: \"[MASKED-SECRET]\" and '[MASKED-SECRET]'\n"},
      {"X-Auth-Token \"t\"", "X-Auth-Token \"[MASKED-SECRET]\"\n"},
      {"\tQuorix::Security::Authn::APITokens::create('root', 'secretvalue')",
       "\tQuorix::Security::Authn::APITokens::create('[MASKED-SECRET]', '[MASKED-SECRET]')\n"},
      // No secret named, or nothing quoted: unchanged.
      {"opened 'file.json'", "opened 'file.json'\n"},
      {"the password is wrong", "the password is wrong\n"},
      {"keyboard 'layout'", "keyboard 'layout'\n"},
      {"token 'unterminated", "token 'unterminated\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quorix::Carp::sanitize_longmess(c.in), c.out) << c.in;
  // The decision is made line by line: only the middle line changes, though it shares a message
  // with the others.
  EXPECT_EQ(Quorix::Carp::sanitize_longmess("a\nsecret 'b'\nc"), "a\nsecret '[MASKED-SECRET]'\nc\n");
}

// Inlining would merge this frame into the test body, and the trace could not show its name.
[[gnu::noinline]] void traced_caller(std::string& out) { out = Quorix::Carp::safe_longmess("where am I"); }

TEST(Carp, LongmessStartsAtTheCaller) {
  std::string trace;
  traced_caller(trace);
  // Finding the text at position 0 means the trace starts with it; the first frame follows on a
  // line indented by a tab.
  EXPECT_EQ(trace.rfind("where am I\n\t", 0), 0u) << trace;
  EXPECT_NE(trace.find("traced_caller"), std::string::npos) << trace;
  // The reporter's own frames are left out, so the reader starts at the code that asked.
  EXPECT_EQ(trace.find("Quorix::Carp::"), std::string::npos) << trace;
  EXPECT_EQ(trace.back(), '\n');
}

// The offset comes from the system, so it is right across day, month and year boundaries.
TEST(Carp, TimestampOffsetAcrossBoundaries) {
  struct Case {
    const char* tz;
    std::time_t t;
    const char* stamp;
  } cases[] = {
      {"Europe/Berlin", 1798759800, "2027-01-01 00:30:00 +0100"},       // 2026-12-31 23:30 UTC
      {"America/New_York", 1798763400, "2026-12-31 19:30:00 -0500"},    // 2027-01-01 00:30 UTC
      {"Asia/Kolkata", 1798742700, "2027-01-01 00:15:00 +0530"},        // 2026-12-31 18:45 UTC
      {"America/St_Johns", 1798779600, "2027-01-01 01:30:00 -0330"},    // 2027-01-01 05:00 UTC
      {"Pacific/Kiritimati", 1798711200, "2027-01-01 00:00:00 +1400"},  // 2026-12-31 10:00 UTC
      {"Europe/Berlin", 1782864000, "2026-07-01 02:00:00 +0200"},       // month boundary, summer time
      {"UTC", 0, "1970-01-01 00:00:00 +0000"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // Comparing clock fields alone would go wrong here: 00:30 UTC is 19:30 in New York, which
    // looks like +19 hours unless the earlier date is counted, giving -0500. St. John's checks
    // that a half-hour offset keeps its sign.
    EXPECT_EQ(Quorix::Carp::timestamp(c.t), c.stamp) << c.tz;
  }
  ::unsetenv("TZ");
  ::tzset();
}

// Runs body in a child with standard output and standard error on pipes; returns both.
struct ChildOutput {
  std::string out, err;
  // The raw value from waitpid, to be read with WIFSIGNALED and its like.
  int status = 0;
};
template <class F>
ChildOutput run_child(F body) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  // The child gets a copy of the process, so handlers, settings and counters changed by body never
  // reach the test program.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // If body returns, _exit ends the child at once, without running the test program's exit
    // handlers or flushing stdio buffers copied from the parent.
    body();
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed its write ends by now; while it held them, read would never report the
  // end of the stream.
  ChildOutput r;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  ::waitpid(pid, &r.status, 0);
  return r;
}

[[gnu::noinline]] void throw_error(const char* text) { throw std::runtime_error(text); }

TEST(CarpHandlers, AnUncaughtErrorIsReportedOnBothStreams) {
  ChildOutput r = run_child([] {
    // The callback runs before the program dies. It uses write directly, so its text does not wait
    // in a stdio buffer that an abort would drop.
    Quorix::Carp::enable({}, [](const std::string&) { (void)!::write(2, "before-die\n", 11); });
    // Out of a noexcept function the error reaches std::terminate, as an uncaught one does.
    [](const char* text) noexcept { throw_error(text); }("<b>broken</b> password='hunter2'");
  });
  // The report must not swallow the error: the process still ends by a signal.
  EXPECT_TRUE(WIFSIGNALED(r.status));
  EXPECT_NE(r.err.find("before-die"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("A fatal error ended the program"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  // The error text is escaped for the page, so markup inside a message is shown and not
  // interpreted.
  EXPECT_NE(r.out.find("&lt;b&gt;broken&lt;/b&gt;"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<b>"), std::string::npos) << r.out;
}

// The page blocks are typed by the logger's level words, and the reports name the page being
// parsed when there is one.
TEST(CarpHandlers, ReportsNameThePageAndTheLoggersLevel) {
  struct Case {
    const char* page;
    const char* where;
  } cases[] = {{"", " in unknown (pid "}, {"index.html", " in index.html (pid "}};
  for (const auto& c : cases) {
    ChildOutput r = run_child([&] {
      // file() gives access to the shared page name, which is set before the reports that read it.
      // An empty name is reported as "unknown".
      Quorix::Parser::Vars::file() = c.page;
      Quorix::Carp::enable();
      Quorix::Carp::warn("a warning");
      [](const char* text) noexcept { throw_error(text); }("a fatal <error>");
    });
    EXPECT_TRUE(WIFSIGNALED(r.status));
    EXPECT_NE(r.err.find(std::string("A warning was raised") + c.where), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("A fatal error ended the program") + c.where), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("<div class=\"quorix-error quorix-error-warn\""), std::string::npos) << r.out;
    // The class of a fatal block is the logger's word "error"; the check below rules out "die".
    EXPECT_NE(r.out.find("<div class=\"quorix-error quorix-error-error\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a fatal &lt;error&gt;"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("quorix-error-die"), std::string::npos) << r.out;
  }
}

// A block follows what the page printed before it, though stdio still held that: the header
// stays first, and nothing buffered is lost when a fatal error aborts. Without SHOW_TRACE the
// page gets the notice alone.
TEST(CarpHandlers, ABlockFollowsWhatThePageHadPrinted) {
  const std::string warned = "The system raised a warning while it handled your request.";
  const std::string died = "The system encountered an error and could not complete your request.";
  const std::string notice = "<div class=\"quorix-error\"><p class=\"quorix-error-notice\">";
  struct Case {
    const char* format;
    bool show_trace;
    std::string warn_block, die_block;
  } cases[] = {
      {"text", true, "\n" + warned + "\n\n", "\n" + died + "\n\n"},
      {"xml", true, "<warn>\n" + warned + "\n</warn>\n", "<error>\n" + died + "\n</error>\n"},
      {"html", false, notice + warned + "</p></div>\n", notice + died + "</p></div>\n"},
  };
  for (const auto& c : cases) {
    ChildOutput r = run_child([&] {
      Quorix::Carp::enable();
      Quorix::Carp::OUTPUT_FORMAT = c.format;
      Quorix::Carp::SHOW_TRACE = c.show_trace;
      // Standard output is a pipe here and so fully buffered: without a newline or flush, this
      // text is still in memory when the warning is raised.
      std::fputs("Content-type: text/html\r\n\r\n<p>begun", stdout);
      Quorix::Carp::warn("a warning");
      // This piece is pending when the fatal error strikes and would be lost in the abort unless
      // the report flushes it first.
      std::fputs("<p>more", stdout);
      [](const char* text) noexcept { throw_error(text); }("a fatal error");
    });
    EXPECT_TRUE(WIFSIGNALED(r.status)) << c.format;
    // An exact comparison fixes the order as well as the content: header, first text, warning
    // block, second text, error block.
    EXPECT_EQ(r.out, "Content-type: text/html\r\n\r\n<p>begun" + c.warn_block + "<p>more" + c.die_block) << c.format;
    // The page shows only a general notice, so the actual message has to be on standard error.
    EXPECT_NE(r.err.find("a fatal error"), std::string::npos) << r.err;
  }
}

TEST(CarpHandlers, WarningsAndTheOutputFormat) {
  ChildOutput r = run_child([] {
    // Without the handlers a warning is a plain line on standard error and leaves the page alone.
    Quorix::Carp::warn("before enable");
    Quorix::Carp::enable();
    Quorix::Carp::OUTPUT_FORMAT = "text";
    Quorix::Carp::warn("shown on the page");
    Quorix::Carp::warn(std::string(Quorix::Carp::IGNORABLE_WARNING) + " in concatenation");
    Quorix::Carp::OUTPUT_FORMAT = "suppress";
    Quorix::Carp::warn("only on stderr");
    // The counter lives in the child, so the check is made there. A wrong count writes to standard
    // output and breaks the exact comparison below.
    if (Quorix::Carp::error_count() != 3) (void)!::write(1, "bad count", 9);
  });
  EXPECT_EQ(r.err.rfind("before enable\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("shown on the page"), std::string::npos);
  EXPECT_NE(r.err.find("only on stderr"), std::string::npos);
  EXPECT_EQ(r.out, "\nThe system raised a warning while it handled your request.\n\n");
}

}  // namespace

// A warning raised inside the reporting code itself (a function whose name holds the quiet
// text) is not reported again.
namespace reporting::Carp {
// The frame must survive under this name, because the name is what keeps the warning quiet;
// inlined, it could be reported and counted.
[[gnu::noinline]] void report() { Quorix::Carp::warn("raised while reporting"); }
}  // namespace reporting::Carp

namespace {

[[gnu::noinline]] void throw_template_error() {
  throw Quorix::Template::Engine::TemplateError("parse", "unexpected token at line 3");
}

// An error type that derives from Carp::Reportable is reported by its own text; any other by
// what(). The exception tree keeps its identifier, as get_string gives it.
struct OwnReport : std::runtime_error, Quorix::Carp::Reportable {
  // what() and report_text() differ on purpose, so the test can tell which one was used.
  OwnReport() : std::runtime_error("what it says") {}
  std::string report_text() const override { return "its own report"; }
};

TEST(Carp, ErrorTextIsTheReportOfReportableTypesElseWhat) {
  const std::runtime_error plain("plain text");
  const Quorix::Exception tree("The file “[_1]” is missing.", {"a.json"});
  const Quorix::Template::Engine::TemplateError page("file", "x.tmpl: not found", "<p>");
  const OwnReport own;
  const struct Case {
    const char* what;
    // A reference keeps the real type; a copy into std::exception would slice off the part that
    // says how to report it.
    const std::exception& error;
    std::string text;
  } cases[] = {
      {"a plain error text", plain, "plain text"},
      {"the exception tree", tree, Quorix::Exception::get_string(tree)},
      {"the template engine", page, "The page template failed: type file, details: x.tmpl: not found, output: <p>\n\n"},
      {"any other reportable type", own, "its own report"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quorix::Carp::error_text(c.error), c.text) << c.what;
  // The report starts with the identifier of this very object, so a log line can be matched to it.
  EXPECT_EQ(Quorix::Carp::error_text(tree).rfind("(XID " + tree.id() + ") ", 0), 0u);
}

TEST(CarpHandlers, TemplateErrorsAreReportedByTypeDetailsAndOutput) {
  using Quorix::Template::Engine::TemplateError;
  ChildOutput warned = run_child([] {
    Quorix::Carp::enable();
    Quorix::Carp::OUTPUT_FORMAT = "text";
    Quorix::Carp::warn(TemplateError("file", "missing.tmpl: not found", "<p>partial"));
    reporting::Carp::report();
    // The warning from reporting::Carp must not count, which leaves one.
    if (Quorix::Carp::error_count() != 1) (void)!::write(1, "bad count", 9);
  });
  EXPECT_NE(warned.err.find("type file, details: missing.tmpl: not found, output: <p>partial"), std::string::npos)
      << warned.err;
  EXPECT_EQ(warned.err.find("raised while reporting"), std::string::npos) << warned.err;
  EXPECT_EQ(warned.out, "\nThe system raised a warning while it handled your request.\n\n");

  ChildOutput died = run_child([] {
    Quorix::Carp::enable();
    // "suppress" silences only the page; the fatal report still goes to standard error.
    Quorix::Carp::OUTPUT_FORMAT = "suppress";
    []() noexcept { throw_template_error(); }();
  });
  EXPECT_TRUE(WIFSIGNALED(died.status));
  EXPECT_NE(died.err.find("The page template failed: type parse, details: unexpected token at line 3"),
            std::string::npos)
      << died.err;
}

}  // namespace
