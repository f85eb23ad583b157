/*
 * Checks the logging front end through its visible effects: the text that lands in the standard
 * log file, the value left in errno, and the settings shared by the whole process. The backtrace
 * switch, the shared logger and the debug level outlive a single test, so tests that change the
 * switch or the level put it back before they end. The fixture creates the log directory before
 * each test.
 */
#include "Quorix/Debug.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Quorix/Logger.hpp"
#include "support/Files.hpp"

namespace {

std::string read_log() { return quorix_test::slurp(std::string(Quorix::Logger::STD_LOG_FILE)); }

class DebugTest : public ::testing::Test {
 protected:
  // The result of mkdir is ignored, so a directory left by an earlier test is fine.
  void SetUp() override { ::mkdir("/usr/local/quorix/logs", 0755); }
};

TEST_F(DebugTest, EveryCallKeepsErrno) {
  using F = bool (*)(std::string_view);
  F calls[] = {Quorix::Debug::log_info,  Quorix::Debug::log_warn,    Quorix::Debug::log_warn_no_backtrace,
               Quorix::Debug::log_error, Quorix::Debug::log_invalid, Quorix::Debug::log_debug};
  for (F f : calls) {
    // Set again on each turn, so that every logging call starts from the same known value.
    errno = ENOSPC;
    f("message");
    EXPECT_EQ(errno, ENOSPC);
  }
  errno = ENOSPC;
  EXPECT_THROW(Quorix::Debug::log_die("fatal"), std::runtime_error);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(DebugTest, WarnNoBacktraceWritesNoTraceAndRestoresTheSetting) {
  Quorix::Logger::ENABLE_BACKTRACE = true;
  Quorix::Debug::log_warn_no_backtrace("plain");
  ASSERT_TRUE(Quorix::Logger::ENABLE_BACKTRACE.has_value());
  EXPECT_TRUE(*Quorix::Logger::ENABLE_BACKTRACE);
  Quorix::Debug::log_warn("traced");
  std::string log = read_log();
  // A record without a trace is followed directly by the "[" that opens the next one, so this
  // check needs the log_warn call above to have written after "plain". A traced record goes on
  // with a tab-indented line instead.
  EXPECT_NE(log.find("plain\n["), std::string::npos) << log;
  EXPECT_NE(log.find("traced\n\t"), std::string::npos) << log;
  Quorix::Logger::ENABLE_BACKTRACE.reset();
}

TEST_F(DebugTest, SharedLoggerAndDump) {
  auto mine = Quorix::Logger::create({{"log_pid", 1}});
  // Passing a logger installs it, and the call without arguments then returns that same object.
  EXPECT_EQ(Quorix::Debug::logger(mine), mine);
  EXPECT_EQ(Quorix::Debug::logger(), mine);
  Quorix::Debug::log_dump({{"b", 2}, {"a", 1}});
  std::string log = read_log();
  // The keys are given as b, a but must appear in the dump as a, b.
  EXPECT_LT(log.find("\"a\": 1"), log.find("\"b\": 2")) << log;
  EXPECT_EQ(Quorix::Debug::debug_level(), 0);
  EXPECT_EQ(Quorix::Debug::debug_level(3), 3);
  Quorix::Debug::debug_level(0);
}

TEST_F(DebugTest, HooksValueIsTheFileSizeReadOnce) {
  std::ofstream(std::string(Quorix::Debug::HOOKS_DEBUG_FILE)) << "12345";
  EXPECT_EQ(Quorix::Debug::debug_hooks_value(), 5);
  // The file grows from 5 to 10 bytes, yet the answer stays 5. The first call in the process fixes
  // the value, so no earlier test may ask for it.
  std::ofstream(std::string(Quorix::Debug::HOOKS_DEBUG_FILE)) << "1234567890";
  EXPECT_EQ(Quorix::Debug::debug_hooks_value(), 5);
}

}  // namespace
