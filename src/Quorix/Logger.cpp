/*
 * Each severity method fills in a Request and hands it to logger(Request), which formats the line,
 * appends it to the log descriptor, copies some levels to the panic log, echoes a short form and
 * throws last for fatal requests. Loggers come from create(), which keeps them in a process-wide
 * map keyed by their arguments, so callers with equal arguments share one object and its
 * descriptor. The log is opened at the first line written to it, unless open_now or set_fh()
 * supplied a descriptor earlier. In a sandbox, invalid() and deprecated() can also send a notice
 * before they log.
 */
#include "Quorix/Logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Courier.hpp"
#include "Quorix/Debug/Level.hpp"
#include "Quorix/Encoder/Printable.hpp"
#include "Quorix/FileHandle.hpp"
#include "Quorix/FileUtils/Open.hpp"
#include "Quorix/Time/Local.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"
#include "Quorix/JSON/Encode.hpp"
#include "Quorix/Notify.hpp"
#include "Quorix/Server/Utils.hpp"
#include "Quorix/Text.hpp"

namespace Quorix {
namespace {

constexpr std::string_view kDefaultMessage = "Something is wrong";

std::map<std::string, std::shared_ptr<Logger>>& singleton_stash() {
  // Never destroyed: a scope guard or a destructor may still log during the process's teardown,
  // after function-local statics made later than theirs are gone.
  static auto* stash = new std::map<std::string, std::shared_ptr<Logger>>;
  return *stash;
}

// Opens a log for appending; a file made now gets exactly mode 0600 whatever the umask.
int open_log(const std::string& path) {
  // The result is -1 on failure, else a descriptor that the caller has to close; _open_logfile()
  // records that duty in owns_fh_.
  FileHandle fh;
  if (!FileUtils::Open::sysopen_with_real_perms(fh, path, "O_WRONLY|O_APPEND|O_CREAT", 0600)) return -1;
  return fh.release();
}

// write(2) may take only part of the text, so the loop goes on with the rest until nothing is
// left. False means an error or a write of zero bytes, and the start of the text may already be
// out by then. Empty text succeeds without a write.
bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // A signal can interrupt the call before a byte is written; without the retry the rest of the
    // line would be lost.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The terminal test is on standard input, so a program whose input is redirected gets no echo for
// warn, error and die, even when its standard error is a terminal.
int tty_output() { return ::isatty(0) ? 2 : 0; }

// Builds the cache key for create(): log_pid "1" and open_now "1" give "log_pid=>1,open_now=>1".
// Sorted keys make the order in which a caller wrote the arguments irrelevant. Null gives
// "default" but an empty map gives an empty key, so these two are cached apart.
std::string signature(const Value& args) {
  if (!args.is_object()) return "default";
  std::string sig;
  for (const auto& [key, value] : args.items()) {  // keys come sorted
    if (!sig.empty()) sig += ',';
    sig += key;
    sig += "=>";
    sig += text(value);
  }
  return sig;
}

// Accepts digits with an optional fraction: "12" and "12.5" pass, while "", ".5", "12." and "-3"
// do not.
bool is_number_text(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  // j marks the place after the dot; i > j at the end demands at least one digit there.
  std::size_t j = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > j && i == s.size();
}

}  // namespace

Logger::Logger(Value args) : args_(std::move(args)) {
  // Anything but a map counts as no arguments, so the lookups below have a map to work on.
  if (!args_.is_object()) args_ = Value::object();
  open_now_ = truth(member(args_, "open_now"));
  use_no_files_ = truth(member(args_, "use_no_files"));
  const Value& alt = member(args_, "alternate_logfile");
  logfile_ = truth(alt) ? text(alt) : std::string(STD_LOG_FILE);
  log_pid_ = truth(member(args_, "log_pid"));
  use_stdout_ = truth(member(args_, "use_stdout"));
  timestamp_prefix_ = truth(member(args_, "timestamp_prefix"));
  const Value& bt = member(args_, "backtrace");
  // An explicit false is a setting of its own and keeps the touch file from being consulted; only
  // a null leaves the choice open.
  if (!bt.is_null()) own_backtrace_ = truth(bt);
}

Logger::~Logger() {
  // Only a descriptor that _open_logfile() opened is closed; standard error and one lent through
  // set_fh() stay open.
  if (owns_fh_ && log_fh_ >= 0) ::close(log_fh_);
}

std::shared_ptr<Logger> Logger::create(const Value& args) {
  if (truth(member(args, "open_now")) && truth(member(args, "use_no_files"))) {
    throw std::runtime_error("A logger cannot open its log file now and also use no files.");
  }
  auto& stash = singleton_stash();
  std::string sig = signature(args);
  std::shared_ptr<Logger> logger;
  auto it = stash.find(sig);
  // no_load_from_cache is itself part of the key, so a fresh logger made with it does not displace
  // the one cached under the same arguments without it.
  if (it != stash.end() && !truth(member(args, "no_load_from_cache"))) {
    logger = it->second;
    // cloned_ counts how often the cache handed this object out again; it stays 0 for a logger
    // just built.
    ++logger->cloned_;
  } else {
    logger = std::shared_ptr<Logger>(new Logger(args));
    stash[sig] = logger;
  }
  // A cached logger keeps the descriptor it has; opening again on every hit would also discard one
  // given to set_fh().
  if (logger->cloned_ == 0 && logger->open_now_ && !logger->use_no_files_) logger->_open_logfile();
  // Done on cache hits too, so that a long-lived logger notices a touch file that has come or gone
  // since the last create().
  logger->refresh_backtrace();
  return logger;
}

// Only the map's references go: a logger still held elsewhere lives on with its descriptor, and
// the next create() builds a new one.
void Logger::clear_singleton_stash() { singleton_stash().clear(); }

void Logger::refresh_backtrace() {
  if (ENABLE_BACKTRACE) {
    backtrace_ = *ENABLE_BACKTRACE;
  } else if (own_backtrace_) {
    backtrace_ = *own_backtrace_;
  } else {
    backtrace_ = Text::path_exists(std::string(TRACE_TOUCH_FILE));
  }
}

// The process-wide switch is read again here, so it works at once on existing loggers, whereas the
// touch file counts as it was at the last create().
bool Logger::get_backtrace() const { return ENABLE_BACKTRACE ? *ENABLE_BACKTRACE : backtrace_; }

// Lends a descriptor to the logger: the caller keeps it open while it is in use and closes it
// afterwards. A negative one makes the next file line open the log again.
bool Logger::set_fh(int fd) {
  // Handing back the number already in use must not close it; in that case only the ownership
  // passes to the caller.
  if (owns_fh_ && log_fh_ >= 0 && log_fh_ != fd) ::close(log_fh_);
  log_fh_ = fd;
  owns_fh_ = false;
  usingstderr_ = fd == 2;
  return true;
}

bool Logger::_open_logfile() {
  if (owns_fh_ && log_fh_ >= 0) ::close(log_fh_);
  owns_fh_ = false;
  // Under the web service daemon standard error already is the standard log.
  if (logfile_ == STD_LOG_FILE && Server::Utils::is_subprocess_of_qusrvd()) {
    log_fh_ = 2;
    usingstderr_ = true;
    return true;
  }
  // After a failed open log_fh_ is 2 and no longer negative, so logger() stays with standard error
  // and does not retry the file for each line.
  int fd = open_log(logfile_);
  if (fd < 0) {
    log_fh_ = 2;
    usingstderr_ = true;
  } else {
    log_fh_ = fd;
    owns_fh_ = true;
    usingstderr_ = false;
  }
  return true;
}

bool Logger::severity(std::string_view message, std::string_view level, int output, bool die, bool) {
  Request r;
  r.message = std::string(message);
  r.level = std::string(level);
  r.output = output;
  r.die = die;
  // logger() looks at the request and not at the object for this setting, so it has to be copied
  // over.
  r.use_no_files = use_no_files_;
  return logger(std::move(r));
}

bool Logger::info(std::string_view m) {
  Request r;
  r.message = std::string(m);
  r.level = "info";
  // Output 1 still reaches standard output only if that is a terminal or use_stdout is set.
  r.output = open_now_ ? 0 : 1;
  r.backtrace = false;
  r.use_no_files = use_no_files_;
  return logger(std::move(r));
}
bool Logger::warn(std::string_view m) { return severity(m, WARN_LEVEL, tty_output(), false, false); }
bool Logger::error(std::string_view m) { return severity(m, ERROR_LEVEL, tty_output(), false, false); }
void Logger::die(std::string_view m) {
  // What the caller catches is the text made by logger(), such as "Fatal error die (pid: 4242):
  // Cannot continue.", not the bare message.
  severity(m, "die", tty_output(), true, false);
  throw std::runtime_error(std::string(m));  // logger() has thrown already; this is for the compiler
}
void Logger::panic(std::string_view m) {
  // Unlike die(), this asks for standard error without testing for a terminal.
  severity(m, "panic", 2, true, true);
  throw std::runtime_error(std::string(m));
}

bool Logger::invalid(std::string_view m) {
  Request r;
  r.message = std::string(m);
  r.level = "invalid";
  // Filled in here because notify() reads the service from the request before logger() could
  // supply the default.
  r.service = find_progname();
  r.use_no_files = use_no_files_;
  if (is_sandbox()) {
    if (!Text::path_exists(std::string(SANDBOX_NO_NOTIFY_FILE))) notify("invalid", r);
    r.output = ::isatty(0) ? 2 : 1;
  }
  return logger(std::move(r));
}

bool Logger::deprecated(std::string_view m) {
  Request r;
  r.message = std::string(m);
  r.level = "deprecated";
  r.service = find_progname();
  r.use_no_files = use_no_files_;
  if (is_sandbox()) {
    // The notice has to go out first, as logger() throws in this branch once the line is written.
    notify("deprecated", r);
    r.output = ::isatty(0) ? 2 : 1;
    r.die = true;  // a developer must not miss it
  }
  return logger(std::move(r));
}

// The message is written without time, level or service and without an added line end, so the
// caller supplies the newline.
bool Logger::raw(std::string_view m) {
  Request r;
  r.message = std::string(m);
  r.level = "raw";
  r.backtrace = false;
  r.use_no_files = use_no_files_;
  return logger(std::move(r));
}

std::optional<Logger::Request> Logger::debug(const Value& message, std::optional<DebugOptions> options,
                                             std::source_location where) {
  // A call without options echoes to standard output, while a DebugOptions given with its defaults
  // has output 0 and echoes nothing.
  DebugOptions o = options ? *options : DebugOptions{false, false, 1};
  if (!o.force && !Debug::level) return std::nullopt;
  std::string file = where.file_name();
  std::string line = std::to_string(where.line());
  std::string m;
  if (message.is_null()) {
    m = "undefined: " + file + " line " + line + ".";
  } else if (message.is_structured()) {
    m = std::string(message.is_object() ? "map" : "list") + " at " + file + " line " + line + ":\n" +
        JSON::pretty_canonical_dump(message);
  } else {
    m = text(message);
    // A lone 42 would say little in a log, so it becomes "debug message: 42".
    if (is_number_text(m)) m = "debug message: " + m;
  }
  Request r;
  r.message = m;
  r.level = "debug";
  r.output = o.output;
  r.backtrace = o.backtrace;
  r.use_no_files = use_no_files_;
  // logger() works on a copy, so the request returned is the one built here, even if
  // DISABLE_OUTPUT zeroes the output in that copy.
  logger(r);
  return r;
}

bool Logger::logger(std::string_view message) {
  Request r;
  r.message = std::string(message);
  return logger(std::move(r));
}

// A message is one log entry whatever it holds: a line break inside it continues the entry on
// an indented line (as a trace does), so that no text can start a line of its own that would
// read as another entry; line breaks at its end are dropped, and other control characters
// (a carriage return, terminal escapes) are written as \xNN.
std::string Logger::one_entry(std::string_view message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  std::string out;
  for (std::size_t start = 0;;) {
    std::size_t end = message.find('\n', start);
    out += Encoder::Printable::escape_terminal_controls(message.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    out += "\n\t";
    start = end + 1;
  }
}

// The steps run in a fixed order: format, log file, panic log, echo, restore errno, throw. A
// failed write only turns the status false and the later steps still run; the throw comes last so
// that a fatal message has been offered to every destination first.
bool Logger::logger(Request r) {
  // A warning raised while a line is being written (say by the code that opens the log) must
  // not come back here and open the log again: it goes to standard error as it is.
  static int depth = 0;
  if (depth > 0) {
    KeepErrno keep;
    return write_all(2,
                     r.level + " [" + find_progname() + "] " + r.message.value_or(std::string(kDefaultMessage)) + "\n");
  }
  // A plain guard, not Quorix::Finally: the scope guard reports through this logger.
  struct Leave {
    Leave() { ++depth; }
    ~Leave() { --depth; }
  } leave;
  // Kept so that a caller can log between a failed call and its own look at errno; the writes and
  // opens below may change it.
  int saved_errno = errno;
  const std::string message = r.message ? *r.message : std::string(kDefaultMessage);
  // This stops only the echo; the log file and the panic log still get their lines.
  if (DISABLE_OUTPUT) r.output = 0;
  bool with_trace = r.backtrace ? *r.backtrace : get_backtrace();
  const bool raw_level = r.level == "raw";
  const std::string entry = raw_level ? message : one_entry(message);
  std::string body = with_trace ? backtrace(entry) : entry + "\n";
  std::string time = Time::Local::localtime2timestamp();
  std::string service = r.service.empty() ? find_progname() : r.service;

  std::string line;
  if (raw_level) {
    line = message;
  } else if (log_pid_) {
    line = "[" + time + "] " + r.level + " [" + service + "] [" + std::to_string(::getpid()) + "] " + body;
  } else {
    line = "[" + time + "] " + r.level + " [" + service + "] " + body;
  }

  bool status = true;
  if (!r.use_no_files) {
    // Tested for each line, so the switch also takes hold of a logger whose file is already open.
    // Turning it off again does not bring the file back, because log_fh_ stays 2.
    if (ALWAYS_OUTPUT_TO_STDERR) {
      if (owns_fh_ && log_fh_ >= 0) ::close(log_fh_);
      log_fh_ = 2;
      owns_fh_ = false;
      usingstderr_ = true;
    }
    if (log_fh_ < 0) _open_logfile();
    if (!write_all(log_fh_, line)) status = false;
    // These entries are written a second time, through a descriptor opened and closed for each
    // one. Failures here leave the status as it is.
    if (r.level == "panic" || r.level == "invalid" || r.level == "deprecated") {
      int fd = open_log(std::string(PANIC_LOG_FILE));
      if (fd >= 0) {
        (void)write_all(fd, time + " " + r.level + " [" + service + "] " + body);
        ::close(fd);
      }
    }
  }

  if (r.output) {
    std::string shortform;
    if (r.use_fullmsg) {
      shortform = line;
    } else {
      // Built from entry and not from body, so the echo carries no stack trace and no process id.
      shortform = r.level + " [" + service + "] " + entry + "\n";
      if (timestamp_prefix_) shortform = "[" + time + "] " + shortform;
    }
    if (r.output == 3) {
      // The write stands before the && on purpose: the other way round, an earlier failure would
      // skip this output.
      status = write_all(1, shortform) && status;
      status = write_all(2, shortform) && status;
    } else if (r.output == 1) {
      // When neither condition holds the echo is dropped without counting as a failure.
      if (use_stdout_ || ::isatty(1)) status = write_all(1, shortform) && status;
    } else if (r.output == 2) {
      status = write_all(2, shortform) && status;
    }
  }

  errno = saved_errno;
  // The die flag makes a request fatal whatever its level, as deprecated() uses it in a sandbox.
  if (r.level == "die" || r.level == "panic" || r.die) {
    throw std::runtime_error("Fatal error " + r.level + " (pid: " + std::to_string(::getpid()) + "): " + message +
                             "\n");
  }
  return status;
}

bool Logger::qulog(std::string_view message, std::string_view level, std::string_view service, bool nostdout) {
  // This is the same cached object that create() returns for null, so a descriptor set on that one
  // receives these lines too.
  auto log = create();
  Request r;
  r.message = std::string(message);
  r.level = std::string(level);
  r.service = std::string(service);
  r.output = nostdout ? 0 : 1;
  r.backtrace = ENABLE_BACKTRACE ? *ENABLE_BACKTRACE : Text::path_exists(std::string(TRACE_TOUCH_FILE));
  return log->logger(std::move(r));
}

std::string Logger::backtrace(std::string_view message) {
  Carp::mark_internal("Quorix::Logger");
  Carp::mark_internal("Quorix::Debug::");
  return Carp::safe_longmess(message);
}

// "/opt/tools/accept.cgi --now" is cut to "accept.cgi --now" at the slash and to "accept" at the
// dot. A slash at the very end does not count, so "/opt/tools/" gives "tools/".
std::string Logger::_progname(std::string_view s) {
  std::string name(s);
  if (name.find('/') != std::string::npos) {
    // The part after the last slash that has something before and after it.
    for (std::size_t i = name.size() >= 2 ? name.size() - 2 : 0; i >= 1 && i < name.size(); --i) {
      if (name[i] == '/') {
        name = name.substr(i + 1);
        break;
      }
    }
  }
  // The first dot decides, so "job.v2.cgi" becomes "job"; a name whose first dot is its last
  // character keeps it.
  if (auto dot = name.find('.'); dot != std::string::npos && dot + 1 < name.size()) name.resize(dot);
  if (auto space = name.find(' '); space != std::string::npos) name.resize(space);
  return name;
}

std::string Logger::find_progname() {
  static pid_t cached_for = 0;
  static std::string name;
  pid_t self = ::getpid();
  // A forked child has another process id and works the name out afresh, which picks up an
  // invocation name changed since the fork.
  if (cached_for != self) {
    name = _progname(program_invocation_name ? program_invocation_name : "");
    cached_for = self;
  }
  return name;
}

// The product's own programs (marked by the start-up self-check) never count as a sandbox.
bool prebuilt_program() {
  try {
    return LoadModule::module_is_loaded("Quorix::BinCheck");
  } catch (...) {
    return false;
  }
}

bool Logger::is_sandbox() {
  if (prebuilt_program()) return false;
  // -1 means not looked up yet. The marker is tested once and the answer kept, so a marker made or
  // removed later goes unnoticed, while the check above runs on every call.
  static int answer = -1;
  if (answer < 0) answer = Text::path_exists(std::string(SANDBOX_MARKER)) ? 1 : 0;
  return answer == 1;
}

bool Logger::is_smoker() {
  if (prebuilt_program()) return false;
  static int answer = -1;
  if (answer < 0) answer = Text::path_exists(std::string(SMOKER_MARKER)) ? 1 : 0;
  return answer == 1;
}

bool Logger::redirect_stderr_to_error_log() {
  // Opened before standard error is touched, so a failure here leaves descriptor 2 as it was.
  int fd = open_log(std::string(STD_LOG_FILE));
  if (fd < 0) return false;
  bool ok = ::dup2(fd, 2) == 2;
  ::close(fd);
  return ok;
}

namespace {

// A module that cannot be loaded is passed over quietly: the notice then takes the next way.
bool loads(std::string_view module) {
  try {
    LoadModule::load_code_module(module);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void Logger::notify(std::string_view call, const Request& request) {
  try {
    std::string service = request.service;
    std::string report =
        Time::Local::localtime2timestamp() + "  " + service + "  " + backtrace(request.message.value_or(""));
    std::string subject =
        request.subject.empty() ? "Logger notice: " + std::string(call) + " message in " + service : request.subject;
    // The notification system first; without it a direct message; and when neither takes
    // the notice, a warning, so that it is not lost.
    bool sent = false;
    if (loads("Quorix::Notify")) {
      Value args = {
          {"class", "Logger::Notify"},
          {"application", "Logger::Notify"},
          {"constructor_args",
           {{"origin", service},
            {"logger_call", std::string(call)},
            {"subject", subject},
            {"attach_files", {{{"name", "report.txt"}, {"content", report}, {"content-type", "text/plain"}}}}}},
      };
      // A false result leads straight to the warning below; Courier gets its turn only when
      // Quorix::Notify does not load.
      sent = Notify::notification_class(args);
    } else if (loads("Quorix::Courier")) {
      // Caught here and not by the outer handler, so that a failed message still reaches the
      // warning.
      try {
        Courier::send_message({{"origin", service}, {"subject", subject}, {"text", report}});
        sent = true;
      } catch (const std::exception&) {
      }
    }
    if (!sent) (void)write_all(2, subject + ": " + report);
  } catch (...) {
    // A notification must never get in the way of the log line itself.
  }
}

}  // namespace Quorix
