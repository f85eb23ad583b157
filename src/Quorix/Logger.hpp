// Quorix::Logger: the product's log lines. One method per severity formats one line, appends it
// to the standard log (or standard error), copies the most severe levels to the panic log,
// optionally echoes a short form to the terminal, and ends the process for the fatal levels.
//
//   auto log = Quorix::Logger::create();              // cached per construction arguments
//   log->warn("The lock could not be taken.");        // "[time] warn [service] message\n"
//   log->die("Cannot continue.");                     // logs, then throws a plain error text
//
// Most code logs through the one-call facade Quorix/Debug.hpp instead.
//
// Construction arguments (a map, copied in unchanged; all optional):
//   open_now           open the log file at construction
//   use_no_files       never write files (refused together with open_now)
//   no_load_from_cache always build a fresh object
//   alternate_logfile  log file path (default STD_LOG_FILE)
//   log_pid            put the process id into file lines
//   use_stdout         echo output 1 even when standard output is not a terminal
//   timestamp_prefix   prefix terminal lines with the time
//   backtrace          true or false: append a masked stack trace to each message
//
// Levels: info (out, success), warn (warning), error, die (fatal, throw_), panic, invalid,
// deprecated, debug, raw. panic, invalid and deprecated also go to the panic log (mode 0600);
// die and panic end the process by throwing std::runtime_error once the line is written.
//
// A message is always one entry: a line break inside it continues on an indented line, so no
// text (a peer's, a token's) can start a line that reads as an entry of its own; control
// characters other than the tab are written as \xNN (raw writes its message as it is).
//
// Failures: a log file that cannot be opened turns into standard error, a panic log that cannot
// be opened is skipped, a failed write only shows in the false result. Nothing else throws.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "Quorix/Carp.hpp"
#include "Quorix/Value.hpp"

namespace Quorix {

class Logger {
 public:
  static constexpr std::string_view STD_LOG_FILE = "/usr/local/quorix/logs/error_log";
  static constexpr std::string_view PANIC_LOG_FILE = "/usr/local/quorix/logs/panic_log";
  // Its existence turns backtraces on for loggers without their own setting.
  static constexpr std::string_view TRACE_TOUCH_FILE = "/var/quorix/logger_backtrace";
  // In a developer's sandbox, invalid does not notify while this exists.
  static constexpr std::string_view SANDBOX_NO_NOTIFY_FILE = "/var/quorix/nonotify";
  static constexpr std::string_view SANDBOX_MARKER = "/var/quorix/dev_sandbox";
  static constexpr std::string_view SMOKER_MARKER = "/var/quorix/smoker";
  // The level words of warn and error (also the types of Carp's page blocks).
  static constexpr std::string_view WARN_LEVEL = Carp::WARN_LEVEL;
  static constexpr std::string_view ERROR_LEVEL = Carp::ERROR_LEVEL;

  // Process-wide switches. ENABLE_BACKTRACE, when set, overrides every logger's setting.
  static inline std::optional<bool> ENABLE_BACKTRACE;
  static inline bool DISABLE_OUTPUT = false;           // no echo to the terminal at all
  static inline bool ALWAYS_OUTPUT_TO_STDERR = false;  // lines go to standard error, not files

  // One log request. output: 0 nothing, 1 standard output, 2 standard error, 3 both.
  struct Request {
    std::optional<std::string> message;
    std::string level;
    std::string service;  // empty: find_progname()
    int output = 0;
    std::optional<bool> backtrace;  // unset: get_backtrace()
    bool die = false;
    bool use_no_files = false;
    bool use_fullmsg = false;
    std::string subject;  // notifications only
  };

  // Options of debug(); a missing entry counts as false (output as 0).
  struct DebugOptions {
    bool force = false;
    bool backtrace = false;
    int output = 0;
  };

  // The cached logger for these arguments (null or a map); a new one with no_load_from_cache.
  // Throws a plain error text when open_now and use_no_files are both true.
  static std::shared_ptr<Logger> create(const Value& args = nullptr);
  static void clear_singleton_stash();

  // The severities; each returns logger()'s result.
  bool info(std::string_view message);
  bool out(std::string_view message) { return info(message); }
  bool success(std::string_view message) { return info(message); }
  bool warn(std::string_view message);
  bool warning(std::string_view message) { return warn(message); }
  bool error(std::string_view message);
  [[noreturn]] void die(std::string_view message);
  [[noreturn]] void fatal(std::string_view message) { die(message); }
  [[noreturn]] void throw_(std::string_view message) { die(message); }
  [[noreturn]] void panic(std::string_view message);
  bool invalid(std::string_view message);
  bool deprecated(std::string_view message);
  bool raw(std::string_view message);

  // Logs only when forced or while Quorix::Debug::level is true; returns the request it logged.
  // A null message, a structure or a bare number is described with the caller's place.
  std::optional<Request> debug(const Value& message, std::optional<DebugOptions> options = std::nullopt,
                               std::source_location where = std::source_location::current());

  // Formats and writes one request; true when every write succeeded. Throws for die requests.
  bool logger(Request request);
  bool logger(std::string_view message);

  bool get_backtrace() const;
  int get_fh() const { return log_fh_; }
  bool set_fh(int fd);
  bool usingstderr() const { return usingstderr_; }
  int cloned() const { return cloned_; }
  const Value& args() const { return args_; }

  // Logs through a default logger; output 1 unless nostdout; backtrace from ENABLE_BACKTRACE,
  // else the touch file.
  static bool qulog(std::string_view message, std::string_view level, std::string_view service = {},
                    bool nostdout = false);

  // The message with a masked trace of the caller (frames of the logger and Quorix::Debug left out).
  static std::string backtrace(std::string_view message);
  // The message as one entry of the log: inner line breaks continue on a tab-indented line,
  // trailing ones dropped, other control characters (tab aside) written as \xNN.
  static std::string one_entry(std::string_view message);
  // The program's short name: "accept" for /usr/local/quorix/.../accept.cgi.
  static std::string find_progname();
  static std::string _progname(std::string_view invocation);
  static bool is_sandbox();
  static bool is_smoker();
  // Points standard error at the end of the standard log.
  static bool redirect_stderr_to_error_log();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger();

 private:
  explicit Logger(Value args);
  bool _open_logfile();
  void refresh_backtrace();
  void notify(std::string_view call, const Request& request);
  bool severity(std::string_view message, std::string_view level, int output, bool die, bool panic_log);

  Value args_;
  bool open_now_ = false;
  bool use_no_files_ = false;
  std::string logfile_;
  bool log_pid_ = false;
  bool use_stdout_ = false;
  bool timestamp_prefix_ = false;
  std::optional<bool> own_backtrace_;
  bool backtrace_ = false;
  int log_fh_ = -1;
  bool owns_fh_ = false;
  bool usingstderr_ = false;
  int cloned_ = 0;
};

}  // namespace Quorix
