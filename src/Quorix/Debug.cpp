/*
 * Each log function hands its text to the logger held in one process-wide slot, which logger()
 * fills on first use and a replacement can overwrite. The debug level and the hooks value are kept
 * apart from that slot.
 */
#include "Quorix/Debug.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "Quorix/JSON/Encode.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/Local.hpp"
#include "Quorix/Logger.hpp"

namespace Quorix::Debug {
namespace {

std::shared_ptr<Logger>& shared() {
  // Never destroyed: destructors may still log during the process's teardown.
  static auto* logger = new std::shared_ptr<Logger>;
  return *logger;
}

}  // namespace

std::shared_ptr<Logger> logger() {
  KeepErrno keep;
  auto& l = shared();
  // A replacement installed before the first log call fills the slot, so the default logger is
  // then not made at all.
  if (!l) l = Logger::create();
  return l;
}

std::shared_ptr<Logger> logger(std::shared_ptr<Logger> replacement) {
  // A null replacement is ignored: the current logger stays, or the call below makes the default
  // one.
  if (replacement) shared() = std::move(replacement);
  return logger();
}

bool log_info(std::string_view m) {
  KeepErrno keep;
  return logger()->info(m);
}
bool log_warn(std::string_view m) {
  KeepErrno keep;
  return logger()->warn(m);
}
bool log_warn_no_backtrace(std::string_view m) {
  KeepErrno keep;
  // The override lasts as long as this named object, so it must stand before the call to warn()
  // and in the same scope.
  Local<std::optional<bool>> no_backtrace(Logger::ENABLE_BACKTRACE, false);
  return logger()->warn(m);
}
bool log_error(std::string_view m) {
  KeepErrno keep;
  return logger()->error(m);
}
bool log_invalid(std::string_view m) {
  KeepErrno keep;
  return logger()->invalid(m);
}
bool log_deprecated(std::string_view m) {
  KeepErrno keep;
  return logger()->deprecated(m);
}
void log_panic(std::string_view m) {
  KeepErrno keep;
  logger()->panic(m);
}
void log_die(std::string_view m) {
  KeepErrno keep;
  logger()->die(m);
}
bool log_debug(std::string_view m) {
  KeepErrno keep;
  return logger()->debug(Value(std::string(m))).has_value();
}
bool log_dump(const Value& value) {
  KeepErrno keep;
  return logger()->info(JSON::pretty_canonical_dump(value));
}

int debug_level(std::optional<int> new_level) {
  if (new_level) level = *new_level;
  return level;
}

long debug_hooks_value() {
  // -1 means not read yet. A failed stat stores 0, so a missing file is not looked up again; a
  // 12-byte file gives 12 from then on, even if it grows.
  static long value = -1;
  if (value < 0) {
    KeepErrno keep;
    struct stat st {};
    value = ::stat(std::string(HOOKS_DEBUG_FILE).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  }
  return value;
}

}  // namespace Quorix::Debug
