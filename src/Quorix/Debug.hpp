// Quorix::Debug: one-call logging through one shared logger, keeping the caller's errno.
//
//   Quorix::Debug::log_warn("The lock could not be taken: " + why);
//
// log_die and log_panic end the process after logging (by throwing a plain error text that
// main's top-level catch turns into the exit).
#pragma once

#include <string>
#include <string_view>

namespace Quorix::Debug {

bool log_info(std::string_view message);
bool log_warn(std::string_view message);
bool log_warn_no_backtrace(std::string_view message);
bool log_error(std::string_view message);
bool log_invalid(std::string_view message);
bool log_deprecated(std::string_view message);
[[noreturn]] void log_panic(std::string_view message);
[[noreturn]] void log_die(std::string_view message);
bool log_debug(std::string_view message);

}  // namespace Quorix::Debug
