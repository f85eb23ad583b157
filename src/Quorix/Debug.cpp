#include "Quorix/Debug.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace Quorix::Debug {
namespace {

// Interim writer until the logger lands: one line per call, appended to the standard log.
bool write_line(std::string_view level, std::string_view message) {
  int saved = errno;
  int fd = ::open("/usr/local/quorix/logs/error_log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fd = 2;
  std::time_t t = std::time(nullptr);
  char stamp[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S %z", &tm);
  std::string line = "[" + std::string(stamp) + "] " + std::string(level) + " [" + "quorix" + "] " +
                     std::string(message) + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd != 2) ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool log_info(std::string_view m) { return write_line("info", m); }
bool log_warn(std::string_view m) { return write_line("warn", m); }
bool log_warn_no_backtrace(std::string_view m) { return write_line("warn", m); }
bool log_error(std::string_view m) { return write_line("error", m); }
bool log_invalid(std::string_view m) { return write_line("invalid", m); }
bool log_deprecated(std::string_view m) { return write_line("deprecated", m); }
void log_panic(std::string_view m) {
  write_line("panic", m);
  throw std::runtime_error("(panic) " + std::string(m));
}
void log_die(std::string_view m) {
  write_line("die", m);
  throw std::runtime_error("(die) " + std::string(m));
}
bool log_debug(std::string_view m) { return write_line("debug", m); }

}  // namespace Quorix::Debug
