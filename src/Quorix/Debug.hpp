// Quorix::Debug: one-call logging through one shared logger (Quorix/Logger.hpp), for any code,
// without disturbing the caller: errno is as the caller had it when each function returns.
//
//   Quorix::Debug::log_warn("The lock could not be taken: " + why);
//   Quorix::Debug::log_dump(value);             // info line with the value, keys sorted
//   Quorix::Debug::log_die("Cannot continue");  // logs, then throws a plain error text
//
// log_die and log_panic end the process after logging by throwing std::runtime_error, which
// main's top-level catch turns into the exit. log_deprecated does so too in a developer sandbox.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Quorix/Debug/Level.hpp"
#include "Quorix/Value.hpp"

namespace Quorix {
class Logger;
}

namespace Quorix::Debug {

// Its size in bytes is the debug hooks value.
inline constexpr std::string_view HOOKS_DEBUG_FILE = "/var/quorix/debughooks";

bool log_info(std::string_view message);
bool log_warn(std::string_view message);
// As log_warn, never with a trace, whatever the backtrace settings say.
bool log_warn_no_backtrace(std::string_view message);
bool log_error(std::string_view message);
bool log_invalid(std::string_view message);
bool log_deprecated(std::string_view message);
[[noreturn]] void log_panic(std::string_view message);
[[noreturn]] void log_die(std::string_view message);
// Logs when level is non-zero; true when a line was written.
bool log_debug(std::string_view message);
// An info line with a readable dump of the value, map keys sorted.
bool log_dump(const Value& value);

// The shared logger, made on first use with the default arguments; with an argument, that
// logger becomes the shared one.
std::shared_ptr<Logger> logger();
std::shared_ptr<Logger> logger(std::shared_ptr<Logger> replacement);

// Sets the level when given; returns the level.
int debug_level(std::optional<int> new_level = std::nullopt);

// The size of HOOKS_DEBUG_FILE, 0 when absent or empty; read once per process.
long debug_hooks_value();

}  // namespace Quorix::Debug
