/*
 * Drives Quorix::Logger through its public calls and checks what reaches the log file, the panic
 * log, the notification spool and the captured standard streams. Expected lines are built from
 * find_progname() and getpid(), so they hold for whatever binary runs them. The fixture empties
 * the object cache and the backtrace override; ALWAYS_OUTPUT_TO_STDERR and Debug::level are set
 * back by the tests that change them. Some tests compare a whole file or look for absent text, so
 * they need logs without earlier entries.
 */
#include "Quorix/Logger.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Quorix/Courier.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/Notify.hpp"
#include "support/Files.hpp"

namespace {

using Quorix::Logger;
using Quorix::Value;

using quorix_test::slurp;

// Each test runs alone in the sandbox: fresh product directories, fresh process.
class LoggerTest : public ::testing::Test {
 protected:
  // The result of mkdir is ignored, so a log directory that already exists is fine.
  void SetUp() override {
    ::mkdir("/usr/local/quorix/logs", 0755);
    // create() hands out cached objects for equal arguments; a leftover one would disturb the
    // count that cloned() reports.
    Logger::clear_singleton_stash();
    // Empty is not the same as false: empty lets the trace touch file decide, while false turns
    // traces off even when that file exists.
    Logger::ENABLE_BACKTRACE.reset();
  }
};

TEST_F(LoggerTest, LineFormat) {
  auto log = Logger::create();
  EXPECT_TRUE(log->warn("first"));
  auto pid_log = Logger::create({{"log_pid", 1}});
  EXPECT_TRUE(pid_log->error("second"));
  std::string name = Logger::find_progname();
  std::string lines = slurp(Logger::STD_LOG_FILE);
  std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [-+]\d{4}\] )");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines, m, stamp)) << lines;
  // Position 0 means the file begins with the stamp, with nothing written ahead of the first
  // entry.
  EXPECT_EQ(m.position(0), 0);
  EXPECT_NE(lines.find("] warn [" + name + "] first\n"), std::string::npos) << lines;
  // With log_pid the process id gets its own brackets between the program name and the message.
  EXPECT_NE(lines.find("] error [" + name + "] [" + std::to_string(::getpid()) + "] second\n"), std::string::npos)
      << lines;
}

// No message can start a line that reads as an entry of its own, nor reach a terminal with
// its escape sequences.
TEST_F(LoggerTest, AMessageIsAlwaysOneEntry) {
  auto log = Logger::create();
  log->warn("first\n[2026-01-01 00:00:00 +0000] warn [forged] line\r\x1b[2J\n\n");
  log->warn("second\twith a tab");
  // The literal is split after \x9b because a hex escape swallows every hex digit that follows,
  // and the 2 of "2J" is one.
  log->warn(
      "third\xc2\x85[2026-01-01 00:00:00 +0000] warn [nel]\xe2\x80\xa8\x9b"
      "2J");
  std::string name = Logger::find_progname();
  std::string lines = slurp(Logger::STD_LOG_FILE);
  // The inner newline gains a tab, so the forged text reads as a continuation. Carriage return and
  // escape become the visible text \x0D and \x1B, and the two trailing newlines shrink to the
  // single one that ends the entry, right before the next entry's bracket.
  EXPECT_NE(lines.find("] warn [" + name + "] first\n\t[2026-01-01 00:00:00 +0000] warn [forged] line\\x0D\\x1B[2J\n["),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("\n[2026-01-01"), std::string::npos) << lines;
  EXPECT_NE(lines.find("] second\twith a tab\n"), std::string::npos) << lines;
  // The bytes of U+0085 and U+2028, which some readers take as line ends, are spelled out too, as
  // is the lone 0x9B byte.
  EXPECT_NE(lines.find("] third\\xC2\\x85[2026-01-01 00:00:00 +0000] warn [nel]\\xE2\\x80\\xA8\\x9B2J\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(Logger::one_entry("a\nb\n"), "a\n\tb");
}

TEST_F(LoggerTest, RawWritesTheMessageAlone) {
  auto log = Logger::create();
  log->raw("no decoration");
  log->raw(" at all");
  // Exact equality shows that raw adds no stamp, level, name or newline: the two calls simply join
  // up.
  EXPECT_EQ(slurp(Logger::STD_LOG_FILE), "no decoration at all");
}

TEST_F(LoggerTest, TheLogFileIsMode0600) {
  ::umask(0);
  // With the mask at 0 no permission bits are stripped, so the 0600 found below has to come from
  // the logger itself.
  Logger::create()->warn("x");
  struct stat st {};
  ASSERT_EQ(::stat(std::string(Logger::STD_LOG_FILE).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, OutputOneNeedsATerminalOrUseStdout) {
  testing::internal::CaptureStdout();
  Logger::create()->info("quiet");  // standard output is a file here, not a terminal
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  Logger::create({{"use_stdout", 1}})->info("shown");
  // The terminal form of an entry has no time stamp, unlike the line in the file.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "info [" + Logger::find_progname() + "] shown\n");
  // Both went to the file.
  std::string lines = slurp(Logger::STD_LOG_FILE);
  EXPECT_NE(lines.find("quiet"), std::string::npos);
  EXPECT_NE(lines.find("shown"), std::string::npos);
}

TEST_F(LoggerTest, PanicWritesEverywhereThenEndsTheProcess) {
  testing::internal::CaptureStderr();
  // A try block rather than EXPECT_THROW, because the text of the exception is checked as well.
  // ADD_FAILURE does not leave the test, so the file checks below run even if panic returns.
  try {
    Logger::create()->panic("the disk is on fire");
    ADD_FAILURE() << "panic returned";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("the disk is on fire"), std::string::npos);
    // The process id is in the exception text although log_pid was not asked for.
    EXPECT_NE(std::string(e.what()).find(std::to_string(::getpid())), std::string::npos);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("panic ["), std::string::npos);
  EXPECT_NE(slurp(Logger::STD_LOG_FILE).find("] panic ["), std::string::npos);
  std::string panic = slurp(Logger::PANIC_LOG_FILE);
  EXPECT_NE(panic.find(" panic ["), std::string::npos);
  EXPECT_NE(panic.find("the disk is on fire"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(std::string(Logger::PANIC_LOG_FILE).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, LevelsThatEndTheProcessAndThoseThatDoNot) {
  auto log = Logger::create();
  EXPECT_THROW(log->die("d"), std::runtime_error);
  EXPECT_THROW(log->fatal("f"), std::runtime_error);
  EXPECT_TRUE(log->invalid("bad input"));
  EXPECT_TRUE(log->deprecated("old call"));  // not a developer sandbox
  std::string panic = slurp(Logger::PANIC_LOG_FILE);
  EXPECT_NE(panic.find("invalid"), std::string::npos);
  EXPECT_NE(panic.find("deprecated"), std::string::npos);
  // die throws but leaves no entry in the panic log, whereas invalid and deprecated return true
  // and do leave one.
  EXPECT_EQ(panic.find(" die "), std::string::npos);
  // The die flag of a request makes logger() throw, here without any level being set.
  Logger::Request r;
  r.message = "by request";
  r.die = true;
  EXPECT_THROW(log->logger(r), std::runtime_error);
}

TEST_F(LoggerTest, InADeveloperSandboxDeprecatedNotifiesAndEnds) {
  // The temporary stream creates an empty file and closes it at once; the file's existence is what
  // marks a sandbox.
  ASSERT_TRUE(std::ofstream(std::string(Logger::SANDBOX_MARKER)).good());
  testing::internal::CaptureStdout();
  EXPECT_THROW(Logger::create()->deprecated("old call"), std::runtime_error);
  // GoogleTest allows one capture per stream at a time, so this one has to be ended even though
  // its text is not used.
  testing::internal::GetCapturedStdout();
  std::string spool = slurp("/var/quorix/notifications.jsonl");
  EXPECT_NE(spool.find("old call"), std::string::npos) << spool;
}

// Without the notification system a notice goes as a direct message; when that cannot be sent
// either, it is a warning on standard error. Nothing of it ends up lost.
TEST_F(LoggerTest, ANoticeFallsBackToADirectMessageThenToAWarning) {
  ASSERT_TRUE(std::ofstream(std::string(Logger::SANDBOX_MARKER)).good());
  // A loader that throws stands in for the notification module, which forces the direct message
  // path.
  Quorix::LoadModule::register_module("Quorix::Notify", [](const auto&) { throw std::runtime_error("not here"); });
  const std::string spool(Quorix::Notify::NOTIFICATION_SPOOL);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Logger::create()->invalid("first notice"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("first notice"), std::string::npos);
  // The whole spool is parsed as one value, so it must hold a single record at this point.
  Value line = Value::parse(slurp(spool));
  EXPECT_EQ(line["class"], Quorix::Courier::COURIER_CLASS);
  EXPECT_NE(line["message"]["text"].get<std::string>().find("first notice"), std::string::npos) << line;
  EXPECT_EQ(line["message"]["subject"], "Logger notice: invalid message in " + Logger::find_progname());

  // The spool cannot be written: the direct message fails and the warning carries the notice.
  ASSERT_EQ(std::remove(spool.c_str()), 0);
  // A directory at the spool's path makes opening it for writing fail even for root, whom
  // permission bits would not stop.
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Logger::create()->invalid("second notice"));
  testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Logger notice: invalid message in "), std::string::npos) << err;
  EXPECT_NE(err.find("second notice"), std::string::npos) << err;
  // Called directly, the courier throws; the logger turned that same failure into a warning and
  // still returned true.
  EXPECT_THROW(Quorix::Courier::send_message({{"text", "x"}}), std::runtime_error);
}

TEST_F(LoggerTest, TheCacheHandsOutOneObjectAndRecomputesTheBacktrace) {
  auto a = Logger::create({{"log_pid", 1}});
  auto b = Logger::create({{"log_pid", 1}});
  EXPECT_EQ(a, b);
  // One reuse from the cache has happened so far, hence 1.
  EXPECT_EQ(b->cloned(), 1);
  // no_load_from_cache yields a new object even though an entry for the same log_pid exists.
  EXPECT_NE(Logger::create({{"log_pid", 1}, {"no_load_from_cache", 1}}), a);
  EXPECT_FALSE(a->get_backtrace());
  ASSERT_TRUE(std::ofstream(std::string(Logger::TRACE_TOUCH_FILE)).good());
  // The arguments match the earlier calls, so the changed answer shows the touch file is looked at
  // again on create().
  EXPECT_TRUE(Logger::create({{"log_pid", 1}})->get_backtrace());
  Logger::ENABLE_BACKTRACE = false;
  EXPECT_FALSE(Logger::create({{"log_pid", 1}})->get_backtrace());
  // Opening a file now and using no files contradict each other, so create() throws.
  EXPECT_THROW(Logger::create({{"open_now", 1}, {"use_no_files", 1}}), std::runtime_error);
}

TEST_F(LoggerTest, BacktracesShowTheCallerNotTheLogger) {
  Logger::ENABLE_BACKTRACE = true;
  Logger::create()->warn("with a trace");
  std::string lines = slurp(Logger::STD_LOG_FILE);
  EXPECT_NE(lines.find("with a trace\n\t"), std::string::npos) << lines;
  // GoogleTest builds the test's class name from suite and test name, so this text appears in the
  // caller's frame.
  EXPECT_NE(lines.find("LoggerTest_BacktracesShowTheCallerNotTheLogger"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Quorix::Logger::"), std::string::npos) << lines;
}

TEST_F(LoggerTest, UnopenableLogFallsBackToStandardError) {
  testing::internal::CaptureStderr();
  // The parent directory does not exist, so the open fails whatever the user's rights.
  auto log = Logger::create({{"alternate_logfile", "/no/such/dir/log"}});
  EXPECT_TRUE(log->warn("to stderr"));
  EXPECT_TRUE(log->usingstderr());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("] warn ["), std::string::npos);

  testing::internal::CaptureStderr();
  Logger::ALWAYS_OUTPUT_TO_STDERR = true;
  Logger::create()->warn("forced");
  Logger::ALWAYS_OUTPUT_TO_STDERR = false;
  EXPECT_NE(testing::internal::GetCapturedStderr().find("forced"), std::string::npos);
  // The flag redirects the entry instead of copying it: the log file must not have it.
  EXPECT_EQ(slurp(Logger::STD_LOG_FILE).find("forced"), std::string::npos);
}

TEST_F(LoggerTest, DebugLogsOnlyWhenForcedOrEnabled) {
  auto log = Logger::create();
  Quorix::Debug::level = 0;
  EXPECT_FALSE(log->debug("hidden").has_value());
  EXPECT_EQ(slurp(Logger::STD_LOG_FILE), "");
  // The first option forces the entry through while the level is 0.
  auto forced = log->debug(Value(42), Logger::DebugOptions{true, false, 0});
  ASSERT_TRUE(forced.has_value());
  EXPECT_EQ(forced->message, "debug message: 42");
  Quorix::Debug::level = 1;
  // A null message is replaced by text naming the calling file and line.
  auto undef = log->debug(nullptr);
  ASSERT_TRUE(undef.has_value());
  EXPECT_NE(undef->message->find("Logger_test.cpp line "), std::string::npos) << *undef->message;
  auto structure = log->debug(Value{{"k", "v"}});
  EXPECT_NE(structure->message->find("\"k\": \"v\""), std::string::npos) << *structure->message;
  Quorix::Debug::level = 0;
  std::string lines = slurp(Logger::STD_LOG_FILE);
  EXPECT_NE(lines.find("] debug ["), std::string::npos);
  EXPECT_EQ(lines.find("hidden"), std::string::npos);
}

// The name ends at the first space, then loses its directory and extension. A slash separates only
// with text on both sides: "/lead" stays whole, and "a/b/" is cut after "a/", leaving "b/". A
// final dot with nothing after it stays, as in "name.".
TEST(LoggerProgname, TheNameRule) {
  struct Case {
    const char* invocation;
    const char* name;
  } cases[] = {
      {"/usr/local/quorix/brelmont/docroot/cgi/wp_dashboard/accept.cgi", "accept"},
      {"accept.cgi", "accept"},
      {"./bin/tool", "tool"},
      {"tool", "tool"},
      {"/usr/bin/perl script.pl --flag", "perl"},
      {"qusrvd - serving", "qusrvd"},
      {"name.", "name."},
      {"/lead", "/lead"},
      {"a/b/", "b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Logger::_progname(c.invocation), c.name) << c.invocation;
}

}  // namespace
