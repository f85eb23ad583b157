#include "Quorix/SafeDir/MK.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "Quorix/Exception.hpp"
#include "Quorix/Mkdir.hpp"

namespace Quorix::SafeDir::MK {

bool safemkdir(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  try {
    Mkdir::make_missing(path, mode, /*respect_umask=*/true);
    return true;
  } catch (const Exception& e) {
    // The caller reads errno for the reason; a plain file on the way is "not a directory".
    const Value& err = e.get("errno");
    const int code = err.is_number_integer() ? err.get<int>() : EIO;
    errno = code == EEXIST ? ENOTDIR : code;
    return false;
  }
}

}  // namespace Quorix::SafeDir::MK
