// Quorix::Debug::level: the process's debug level, apart from the logging facade
// (Quorix/Debug.hpp, which includes this) so that the logger below the facade can read it.
//
//   Quorix::Debug::level = 1;          // or Quorix::Debug::debug_level(1)
//   log->debug("details");             // Logger::debug now writes the line
//
// Nothing here fails.
#pragma once

namespace Quorix::Debug {

// The debug level: Logger::debug logs only while it is non-zero (or when forced).
inline int level = 0;

}  // namespace Quorix::Debug
