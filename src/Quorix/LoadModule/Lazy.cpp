/*
 * Wraps _load so that a refused name or a failed load ends in a warning and false instead of an
 * exception. Both entry points first ask whether the module is loaded, then check the name, spell
 * it with "::" and call _load, whose error text goes into the warning.
 */
#include "Quorix/LoadModule/Lazy.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Quorix/Debug.hpp"
#include "Quorix/KeepErrno.hpp"
#include "Quorix/LoadModule.hpp"

namespace Quorix::LoadModule {
namespace {

std::string running_program() {
  // readlink writes no terminating NUL, so the string is built from the returned length. A failure
  // gives an empty string, which _logger_warn treats as running from elsewhere.
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

void _logger_warn(const std::string& message, bool may_suppress) {
  if (may_suppress && std::getenv("QUORIX_BASE_INSTALL") &&
      running_program().find(INSTALLED_PROGRAM_PATH) == std::string::npos)
    return;
  Debug::log_warn(message);
  std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

bool lazy_load_module(std::string_view name_view) {
  std::string name(name_view);
  // The registry's keys are built from names spelt with "::", so the old spelling has to be
  // converted before the lookup.
  if (Utils::module_is_loaded(_canonical_name(name))) return false;
  KeepErrno keep;
  if (!Utils::is_valid_module_name(name)) {
    _logger_warn("lazy_load_module: refused an invalid module name: “" + name + "”", false);
    return false;
  }
  name = _canonical_name(name);
  if (auto error = _load(name, {})) {
    // Without this the next call would get only the "Attempt to reload" error from _load, and the
    // initialiser would not run again.
    _forget_failure(name);
    _logger_warn("lazy_load_module: failed to load the module “" + name + "”: " + *error, true);
    return false;
  }
  return true;
}

bool loadmodule(std::string_view short_name_view) {
  if (quorix_namespace_module_is_loaded(short_name_view)) return true;
  KeepErrno keep;
  std::string short_name(short_name_view);
  if (short_name.empty()) {
    _logger_warn("loadmodule: no module name was given to load.", false);
    return false;
  }
  if (!Utils::is_valid_module_name(short_name)) {
    _logger_warn("loadmodule: the name “" + short_name + "” is not a module name.", false);
    return false;
  }
  std::string name = "Quorix::" + _canonical_name(short_name);
  if (auto error = _load(name, {})) {
    _logger_warn("loadmodule: failed to load “" + name + "”: " + *error, false);
    return false;
  }
  return true;
}

}  // namespace Quorix::LoadModule
